#pragma once
// The lenient JSON reader and the compact JSON writer of the dynamic value model.
//
// The reader never raises a parse error: what it cannot read gives null, and everything built up to
// that point is released. Beyond standard JSON it reads single-quoted strings, unquoted member names,
// empty array positions (as null items), a lone "-" (as 0), and ignores whatever follows the first
// value. Arrays and objects nest at most kJsonMaxDepth deep; a deeper text gives null, so no input can
// exhaust the stack.
//
// The writer writes objects as {"name": value,...} (members in byte order of their names, one blank
// after each colon) and arrays as [a,b]; floats with 15 significant digits in a locale-independent form,
// always distinguishable from integers. What it writes reads back as an equal value (floats up to their
// 15 written digits).

#include <cstddef>
#include <string>
#include <string_view>

#include "data/dynamic_value.h"

namespace kaldo {

inline constexpr int kJsonMaxDepth = 512;

// What a \uXXXX escape in a string becomes.
enum class TJsonUnicode {
  LowByte,  // the low byte of the code: the reader's rule for 8-bit text ("\u4e2d" gives "-")
  Utf8,     // the character's UTF-8 form; a surrogate pair gives the one character it encodes, a surrogate
            // that is not part of a pair its own three bytes (support/utf8.h)
};

// The value that text denotes, owned by the caller; null when the text holds no value or does not
// read. The text ends at its first byte 0. Every object read, at any depth, is case-insensitive when
// caseInsensitive is set (its member names folded to lower case, so "Key" and "KEY" are one member).
TDynamicValue ParseDynamic(std::string_view text, bool caseInsensitive = false,
                           TJsonUnicode unicode = TJsonUnicode::LowByte);

// The JSON text of a value ("null" for null).
std::string DynamicToJson(TDynamicValue value);

// The text in double quotes: backspace, tab, line feed and carriage return as \b \t \n \r, the quote
// and the backslash escaped, other bytes below 0x20 as \u00XX; every other byte as it is.
std::string QuoteJsonString(std::string_view text);

// Appending forms of the writer, for building larger texts without copies.
void AppendJson(std::string& out, TDynamicValue value);
void AppendJson(std::string& out, const TDynamicObject& object);
void AppendJson(std::string& out, const TDynamicArray& array);
void AppendQuotedJsonString(std::string& out, std::string_view text);

}  // namespace kaldo
