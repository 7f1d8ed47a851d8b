#include "tools/stubctl/output.h"

#include <cstdio>

namespace kaldo::stubctl {

std::string EscapeControls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code != 127) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    }
  }
  return out;
}

void PrintLine(std::string_view text) {
  const std::string line = EscapeControls(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kaldo::stubctl
