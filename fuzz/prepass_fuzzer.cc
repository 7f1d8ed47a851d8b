// The pre-pass on arbitrary input: the walker over a wide command line (UTF-16LE bytes), or argv-style
// tokens (NUL-separated bytes), then the handler with its assignments recorded instead of performed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/prepass.h"
#include "support/command_walker.h"

using namespace kaldo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> tokens;
  if (data[0] & 1) {
    std::u16string line;
    for (size_t i = 1; i + 1 < size; i += 2) line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    for (const std::u16string& t : WalkCommandLine(line)) {
      std::string narrow;
      for (char16_t c : t) narrow += static_cast<char>(c < 256 ? c : '?');
      tokens.push_back(narrow);
    }
  } else {
    std::string current;
    for (size_t i = 1; i < size; ++i) {
      if (data[i] == 0) {
        tokens.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(data[i]);
      }
    }
    tokens.push_back(current);
  }
  const TPrepassResult result = ComputePrepass(tokens);
  for (const TAssignment& a : result.Refused)
    if (!IsProtectedVariable(a.Name)) std::abort();
  // Each /SET consumes the token after it, so there can never be more assignments from /SET than tokens;
  // /URL= payloads add at most one assignment per member, which is bounded by the payload's length.
  size_t bound = tokens.size();
  for (const std::string& t : tokens) bound += t.size();
  if (result.Assignments.size() + result.Refused.size() > bound) std::abort();
  return 0;
}
