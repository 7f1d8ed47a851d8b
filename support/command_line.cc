#include "support/command_line.h"

namespace kaldo {

namespace {

// Codes 1 to 32 separate; bytes above 127 are ordinary characters, hence the unsigned view.
bool IsSeparator(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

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
      while (i < n && IsSeparator(line[i])) ++i;
      if (i + 1 >= n || line[i] != '"' || line[i + 1] != '"') break;
      i += 2;
      if (i == n || IsSeparator(line[i])) {
        empty = true;
        break;
      }
    }
    if (empty) {
      args.emplace_back();
      continue;
    }
    std::string arg;
    while (i < n && !IsSeparator(line[i])) {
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

}  // namespace kaldo
