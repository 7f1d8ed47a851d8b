#pragma once
// UTF-16 and UTF-8, both ways. What the command line hands over (arguments, /SET and /URL= values) is
// kept as UTF-8 between the wide command line the launcher reads and the wide command line and
// environment of the program it starts, so that no character is lost on the way.
//
// A UTF-16 text need not be well formed: a lone surrogate is written as its own three-byte sequence
// (the generalised UTF-8 also known as WTF-8) and read back as that surrogate, so a round trip gives
// back every 16-bit unit exactly.

#include <optional>
#include <string>
#include <string_view>

namespace kaldo {

std::string Utf16ToUtf8(std::u16string_view text);

// nullopt when text is not UTF-8 in the sense above: a stray continuation byte, a sequence cut short, an
// overlong form, a code point above U+10FFFF, or a byte that never occurs in UTF-8 (C0, C1, F5 to FF).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace kaldo
