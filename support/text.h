#pragma once
// Small text helpers shared by every subsystem. All work on 8-bit text; each name says which characters it
// takes and, where case is ignored, that only the ASCII letters A to Z and a to z fold.
//
// Bytes 128 to 255 belong to no class below and never change case here: what they mean depends on the
// code page of the text, and the formats these helpers serve give them no special meaning. (The <cctype>
// functions would ask the C locale instead, and std::isspace also takes \v, \f, \r and \n.)

#include <string>
#include <string_view>
#include <vector>

namespace kaldo {

// Character classes. Inline, as the parsers call them once for every byte of their input.

// ' ' and '\t': the blanks of .reg files and header lines.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Codes 0 to 32: what INI files and the JSON reader trim or pass over.
constexpr bool IsControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

// Codes 1 to 32: what the C run-time's argument splitter separates at (a NUL ends its text instead).
constexpr bool IsControlOrSpaceExceptNul(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

// Codes 0 to 31 and 127 (DEL): the ASCII control characters, which may not reach a header line or a
// variable name. The space is not one of them.
constexpr bool IsAsciiControl(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code == 127;
}

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 0 to 15 for '0' to '9', 'a' to 'f' and 'A' to 'F'; -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 'A' to 'Z' and 'a' to 'z' change case; every other byte stays as it is.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Texts.

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Equal, ignoring the case of the ASCII letters only.
bool SameTextAscii(std::string_view a, std::string_view b);

// True when text begins (ends) with the given part, ignoring the case of the ASCII letters only. An empty
// part is always found; a text shorter than the part never matches. For an exact test, use
// std::string_view::starts_with and ends_with.
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

// Replaces each "%s" and "%d" mark, in order, by the next value. Marks without a value stay as written;
// "%%" is not special. Used for the system's message templates and the debug trace.
std::string FormatText(std::string_view format, const std::vector<std::string>& values);

// The text without the given characters at either end; a view into text.
std::string_view TrimSpaceAndTab(std::string_view text);       // ' ' and '\t'
std::string_view TrimControlAndSpace(std::string_view text);   // codes 0 to 32

}  // namespace kaldo
