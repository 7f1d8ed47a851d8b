#include "support/command_line.h"

#include "support/text.h"

namespace kaldo {

std::vector<std::string> SplitRuntimeArguments(const std::string& commandLine) {
  std::vector<std::string> args;
  // An embedded NUL ends the command line, as it would for the C string the system hands over.
  const std::string line = commandLine.substr(0, commandLine.find('\0'));
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    // Between two arguments: separators, and pairs of quotes in front of an argument's text, which are
    // passed over. A pair that stands alone is an empty argument of its own: a caller that wrote ""
    // meant one, and the program started with it must receive it.
    bool empty = false;
    while (true) {
      while (i < n && IsControlOrSpaceExceptNul(line[i])) ++i;
      if (i + 1 >= n || line[i] != '"' || line[i + 1] != '"') break;
      i += 2;
      if (i == n || IsControlOrSpaceExceptNul(line[i])) {
        empty = true;
        break;
      }
    }
    if (empty) {
      args.emplace_back();
      continue;
    }
    std::string arg;
    while (i < n && !IsControlOrSpaceExceptNul(line[i])) {
      if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') arg += line[i++];
        if (i < n) ++i;  // the closing quote
      } else {
        arg += line[i++];
      }
    }
    // Only the end of the text, or a lone quote there, leaves the argument empty.
    if (arg.empty()) break;
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::vector<std::string>> SplitMsvcArguments(const std::string& text) {
  std::vector<std::string> args;
  const std::string line = text.substr(0, text.find('\0'));
  const size_t n = line.size();
  size_t i = 0;
  while (true) {
    while (i < n && IsSpaceOrTab(line[i])) ++i;
    if (i == n) return args;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsSpaceOrTab(line[i]))) {
      size_t backslashes = 0;
      while (i < n && line[i] == '\\') ++backslashes, ++i;
      if (i == n || line[i] != '"') {
        arg.append(backslashes, '\\');
        // A blank after the backslashes ends the argument at the top of the loop.
        if (backslashes == 0) arg += line[i++];
        continue;
      }
      arg.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        arg += '"';
      } else if (quoted && i + 1 < n && line[i + 1] == '"') {
        return std::nullopt;  // a literal quote for some run-times, the end of the stretch for others
      } else {
        quoted = !quoted;
      }
      ++i;
    }
    args.push_back(std::move(arg));
  }
}

}  // namespace kaldo
