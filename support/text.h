#pragma once
// Small text helpers shared by every subsystem. All work on 8-bit text and touch only the ASCII letters
// where they ignore case.

#include <string>
#include <string_view>
#include <vector>

namespace kaldo {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// True when text begins with prefix, ignoring the case of A to Z only. An empty prefix is always found;
// a text shorter than the prefix never matches.
bool PrefixTest(std::string_view prefix, std::string_view text);

// Replaces each "%s" and "%d" mark, in order, by the next value. Marks without a value stay as written;
// "%%" is not special. Used for the system's message templates and the debug trace.
std::string FormatText(std::string_view format, const std::vector<std::string>& values);

// Codes 0 to 32 removed from both ends.
std::string TrimControl(std::string_view text);

}  // namespace kaldo
