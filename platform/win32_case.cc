// USER32 would bring the window system into every start for the sake of one call, so the code page's rules
// are applied here with the conversions of KERNEL32.

#include "platform/win32_case.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "support/text.h"
#include "support/utf8.h"

namespace kaldo::win32 {

// A character is replaced by the code page's form of its upper case, as the system converts it (a best
// fit, or "?", where the code page lacks that letter: "\x83", f with hook, becomes "F" in the Hebrew code
// page and "?" in the Vietnamese one) when that form has the same length, since the text is changed in
// place; anything else stays, bytes that form no character of the code page included.
std::string UpperAnsi(const std::string& text) {
  std::string out = text;
  const UINT codePage = GetACP();
  size_t i = 0;
  while (i < out.size()) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x80) {  // ASCII in every ANSI code page, and never part of a longer character
      out[i] = AsciiUpper(out[i]);
      ++i;
      continue;
    }
    // The bytes of one character: a lead byte and its trail byte in the East Asian code pages; in UTF-8
    // (which Windows allows as the ANSI code page) a whole well-formed sequence, and a byte that starts
    // none counts as one, so that "\xC3" before "abc" cannot hide the letters after it.
    size_t length = 1;
    if (codePage == CP_UTF8)
      length = std::max<size_t>(1, Utf8CharacterLength(std::string_view(out).substr(i)));
    else if (IsDBCSLeadByte(byte))
      length = 2;
    length = std::min(length, out.size() - i);
    wchar_t wide[2];
    wchar_t upper[2];
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &out[i], static_cast<int>(length), wide, 2);
    if (units > 0 && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide, units, upper, units) == units &&
        std::wmemcmp(wide, upper, static_cast<size_t>(units)) != 0) {
      char back[4];
      if (WideCharToMultiByte(codePage, 0, upper, units, back, sizeof back, nullptr, nullptr) ==
          static_cast<int>(length))
        out.replace(i, length, back, length);
    }
    i += length;
  }
  return out;
}

}  // namespace kaldo::win32
