/*
 * Converts between UTF-16 and UTF-8 by taking code points apart and putting them together bit by
 * bit. Two degrees of strictness stand side by side: Utf16ToUtf8 and Utf8ToUtf16 let a lone
 * surrogate through, while Utf8CharacterLength refuses one and Utf16BytesToUtf8 replaces it before
 * it calls Utf16ToUtf8. AppendUtf8 is the shared encoder, and DecodeMarkedText chooses the
 * treatment of a whole text from its first bytes.
 */
#include "support/utf8.h"

namespace kaldo {

namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes the shortest form: the lead byte carries the length and the top bits, each later byte six
// bits more. 0xE9 becomes C3 A9. Nothing is checked, so the caller must keep c at or below
// 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half carries ten bits of the code point less 0x10000: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t c;
    char32_t least;  // the smallest code point that needs this many bytes; below it the form is overlong
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    // The lead byte and its extra bytes must all be present, or the loop below would read past the
    // end.
    if (text.size() - i <= static_cast<size_t>(extra)) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below 0x800,
    // and F4 90 80 80 to 0x110000.
    if (c < least || c > 0x10FFFF) return std::nullopt;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);  // a surrogate written on its own comes back on its own
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
  }
  // Lone surrogates are replaced before the conversion, since Utf16ToUtf8 would encode them. A
  // complete pair is stepped over as a whole, or its low half would be taken for a lone one on the
  // next turn.
  for (size_t i = 0; i < units.size(); ++i) {
    if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]))
      ++i;
    else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i]))
      units[i] = u'?';
  }
  return Utf16ToUtf8(units);
}

size_t Utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length;
  // Narrowing the second byte catches bad forms without decoding: after E0, A0 is the first that
  // reaches 0x800; after ED, 9F is the last below 0xD800.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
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

std::string BytesToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code < 0x80) {
      out += text[i++];
    } else if (const size_t length = Utf8CharacterLength(text.substr(i))) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Only this one byte is consumed, so the bytes after it are tried afresh as the start of a
      // character.
      AppendUtf8(out, code);
      ++i;
    }
  }
  return out;
}

bool HasByteOrderMark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

std::optional<std::string> DecodeMarkedText(std::string_view bytes, std::string* problem, bool* fromUtf16) {
  std::string ignored;
  std::string& why = problem ? *problem : ignored;
  bool utf16 = false;
  why.clear();
  std::optional<std::string> text;
  const bool little = bytes.starts_with("\xFF\xFE");
  if (little || bytes.starts_with("\xFE\xFF")) {
    // The mark is two bytes long, so the whole size is odd exactly when the text's is.
    // Utf16BytesToUtf8 would drop the odd byte without a word.
    if (bytes.size() % 2 == 0) {
      text = Utf16BytesToUtf8(bytes.substr(2), /*bigEndian=*/!little);
      utf16 = true;
    } else {
      why = "UTF-16 text of an odd number of bytes";
    }
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    // Only the mark is removed; whether the rest is well-formed UTF-8 is not checked here.
    text.emplace(bytes.substr(3));
  } else {
    text.emplace(bytes);
  }
  // Written on failure too, as false, so the caller's flag never keeps an old value.
  if (fromUtf16) *fromUtf16 = utf16;
  return text;
}

}  // namespace kaldo
