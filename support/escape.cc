#include "support/escape.h"

#include "support/text.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

void AppendHex(std::string& out, unsigned char code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[code >> 4];
  out += kHex[code & 15];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= 0x80) {
      // A whole UTF-8 character passes, unless it is one of C1; so do bytes of other code pages, except
      // those that a Latin-1 terminal takes for C1.
      if (const size_t length = Utf8CharacterLength(text.substr(i))) {
        if (code == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          AppendHex(out, code);
          AppendHex(out, static_cast<unsigned char>(text[i + 1]));
        } else {
          out.append(text.substr(i, length));
        }
        i += length;
        continue;
      }
      if (code <= 0x9F)
        AppendHex(out, code);
      else
        out += text[i];
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (IsAsciiControl(text[i])) {
      AppendHex(out, code);
    } else {
      out += text[i];
    }
    ++i;
  }
  return out;
}

}  // namespace kaldo
