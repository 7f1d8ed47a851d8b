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

// UTF-16 code units given as bytes (little- or big-endian) to UTF-8, in which every character has a form.
// Unlike Utf16ToUtf8, a lone surrogate has no character here and becomes "?", as the system's conversion
// to an 8-bit code page without best fit makes of it: the text is for reading, not for a round trip. An
// odd last byte is dropped.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);

// The length of the well-formed UTF-8 character (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF) at the start of text; 0 when text does not start with one or starts with an ASCII byte.
size_t Utf8CharacterLength(std::string_view text);

// Text of unknown encoding as UTF-8: well-formed UTF-8 characters pass, and every other byte stands for
// the Latin-1 character of its code. The result is always well-formed UTF-8.
std::string BytesToUtf8(std::string_view text);

// True when bytes begin with the byte-order mark of UTF-8, UTF-16LE or UTF-16BE.
bool HasByteOrderMark(std::string_view bytes);

// The text of a file that may start with a byte-order mark. UTF-8 with a mark: the text after the mark.
// UTF-16LE or UTF-16BE with a mark: the text after the mark, decoded into UTF-8. Without a mark: the bytes
// as they are (8-bit text of the configuration's code page). nullopt, and *problem (when given) saying
// why in a few words, when the marked text cannot be decoded (UTF-16 of an odd number of bytes).
// *fromUtf16 (when given) is true when the result was decoded from UTF-16, so is UTF-8 whatever the
// configuration's code page.
std::optional<std::string> DecodeMarkedText(std::string_view bytes, std::string* problem = nullptr,
                                            bool* fromUtf16 = nullptr);

}  // namespace kaldo
