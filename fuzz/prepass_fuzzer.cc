// The pre-pass on arbitrary input: the walker over a wide command line (UTF-16LE bytes), or argv-style
// tokens (NUL-separated bytes), then the handler with its assignments recorded instead of performed, and
// the policy for payload assignments, built in and from a [URL] Variables list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/prepass.h"
#include "support/command_walker.h"
#include "support/text.h"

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
  TPrepassResult result = ComputePrepass(tokens);
  // The program's own token doubles as a [URL] Variables list, checked against the plain reading of its rule.
  const std::string listText = tokens.empty() ? std::string() : tokens.front();
  std::vector<std::pair<std::string, bool>> entries;  // upper-cased text, prefix
  for (size_t i = 0; i <= listText.size();) {
    size_t end = listText.find(';', i);
    if (end == std::string::npos) end = listText.size();
    size_t a = i, b = end;
    while (a < b && listText[a] >= 1 && listText[a] <= 32) ++a;
    while (b > a && listText[b - 1] >= 1 && listText[b - 1] <= 32) --b;
    std::string e = AsciiUpper(listText.substr(a, b - a));
    if (!e.empty()) {
      const bool prefix = e.back() == '*';
      if (prefix) e.pop_back();
      entries.emplace_back(e, prefix);
    }
    i = end + 1;
  }
  const TUrlVariableList list(listText);
  for (const TAssignment& a : result.Assignments) {
    const std::string name = AsciiUpper(a.Name);
    bool want = false;
    for (const auto& [text, prefix] : entries)
      if (prefix ? name.compare(0, text.size(), text) == 0 && name.size() >= text.size() : name == text) want = true;
    if (list.Allows(a.Name) != want) std::abort();
  }

  // Under the built-in list, whatever a payload sets is neither malformed nor on the list, and no more than
  // the limit is ever set.
  ApplyUrlPolicy(result, TUrlVariablePolicy());
  size_t made = 0;
  for (const TAssignment& a : result.Assignments) {
    if (a.Skip != TSkipRule::None) continue;
    ++made;
    if (a.FromUrl && (MalformedNameRule(a.Name) != TSkipRule::None || BuiltInRefusal(a.Name) != TSkipRule::None))
      std::abort();
  }
  if (made > kMaxAssignments) std::abort();
  // Each /SET consumes the token after it, so there can never be more assignments from /SET than tokens;
  // /URL= payloads add at most one assignment per member, which is bounded by the payload's length.
  size_t bound = tokens.size();
  for (const std::string& t : tokens) bound += t.size();
  if (result.Assignments.size() > bound) std::abort();
  return 0;
}
