#include "support/escape.h"

namespace kaldo {

namespace {

void AppendHex(std::string& out, unsigned char code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[code >> 4];
  out += kHex[code & 15];
}

// The length of the well-formed UTF-8 character at the start of text, or 0 when there is none.
size_t Utf8CharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte (no overlong forms, no surrogates)
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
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
    } else if (code < 32 || code == 127) {
      AppendHex(out, code);
    } else {
      out += text[i];
    }
    ++i;
  }
  return out;
}

}  // namespace kaldo
