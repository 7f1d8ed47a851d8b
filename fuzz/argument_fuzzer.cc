// The command line that a launch builds, split again by the run-time's argument rules: for arguments that
// the quoting rule can carry, the split gives the target path and every argument back, unchanged and in
// order. The input is the target path and the arguments, separated by NUL bytes; what the rule cannot
// carry is left out before the line is built.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launch_plan.h"
#include "support/command_line.h"

namespace {

// What the quoting rule can carry through a command line: an argument wrapped in quotes when it is empty
// or holds a code from 1 to 32, passed as it is otherwise; nothing inside escaped. So anything but a
// double quote or a NUL. Kept in one place so that it can follow the rule.
bool RuleCanCarry(std::string_view argument) {
  return argument.find_first_of(std::string_view("\"\0", 2)) == std::string_view::npos;
}

// The target path always stands in quotes, so the same holds for it.
bool PathCanBeCarried(std::string_view path) { return RuleCanCarry(path); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      parts.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::string target = parts[0];
  if (!PathCanBeCarried(target)) return 0;
  std::vector<std::string> arguments;
  for (size_t i = 1; i < parts.size(); ++i)
    if (RuleCanCarry(parts[i])) arguments.push_back(parts[i]);

  // The process start's command line: the quoted target path, a blank, the argument string.
  const std::string commandLine = "\"" + target + "\" " + kaldo::BuildArgumentString(arguments);
  std::vector<std::string> want{target};
  want.insert(want.end(), arguments.begin(), arguments.end());
  const std::vector<std::string> got = kaldo::SplitRuntimeArguments(commandLine);
  if (got != want) {
    std::fprintf(stderr, "command line \"%s\" splits into %zu arguments, %zu were built into it\n",
                 commandLine.c_str(), got.size(), want.size());
    for (size_t i = 0; i < got.size() || i < want.size(); ++i)
      std::fprintf(stderr, "  %zu: got \"%s\" want \"%s\"\n", i, i < got.size() ? got[i].c_str() : "-",
                   i < want.size() ? want[i].c_str() : "-");
    std::abort();
  }
  return 0;
}
