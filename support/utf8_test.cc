#include "support/utf8.h"

#include <gtest/gtest.h>

namespace kaldo {
namespace {

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf8Test, BothWaysTable) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"plain ASCII \x01\x7F", "plain ASCII \x01\x7F"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},  // the last of two bytes, the first of three
      {u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
      {u"\uFF02\uFFFF", "\xEF\xBC\x82\xEF\xBF\xBF"},
      {u"emoji\U0001F600", "emoji\xF0\x9F\x98\x80"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      // Lone surrogates survive as their own three bytes: alone, at the end, and in the wrong order.
      {u"\xD800", "\xED\xA0\x80"},
      {u"x\xDBFF", "x\xED\xAF\xBF"},
      {u"\xDC00x", "\xED\xB0\x80x"},
      {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Hex(Utf16ToUtf8(c.wide)), Hex(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
  }
}

TEST(Utf8Test, NotUtf8) {
  const std::string cases[] = {
      "caf\xE9",            // Windows-1252 text
      "\x80",               // a continuation byte without a lead
      "a\xC3",              // cut short at the end
      "\xE4\xB8",           // cut short at the end
      "\xF0\x9F\x98",       // cut short at the end
      "\xC3\x41",           // a lead followed by an ordinary byte
      "\xE4\xB8\xE6\x96\x87",
      "\xC0\x80",           // overlong NUL
      "\xC1\xBF",           // overlong
      "\xE0\x9F\xBF",       // overlong U+07FF
      "\xF0\x8F\xBF\xBF",   // overlong U+FFFF
      "\xF4\x90\x80\x80",   // above U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFE",
      "\xFF",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(Hex(c));
    EXPECT_EQ(Utf8ToUtf16(c), std::nullopt);
  }
}

TEST(Utf8Test, EverySixteenBitUnitComesBack) {
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string one(1, static_cast<char16_t>(unit));
    const std::string utf8 = Utf16ToUtf8(one);
    ASSERT_EQ(utf8.size(), unit < 0x80 ? 1u : unit < 0x800 ? 2u : 3u) << unit;
    ASSERT_EQ(Utf8ToUtf16(utf8), one) << unit;
  }
}

}  // namespace
}  // namespace kaldo

namespace kaldo {
namespace {

// The length of the character a text starts with, by RFC 3629's table of well-formed sequences; a byte
// that starts none (an upper-casing must then step over that byte alone) gives 0.
TEST(Utf8Test, CharacterLength) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {"a", 0},  {"", 0},
      {"\xC3\xA9x", 2},         {"\xC3" "abc", 0},     {"\xC3", 0},          {"\xC1\xBF", 0},  // overlong
      {"\xC2\x80", 2},          {"\xDF\xBF", 2},
      {"\xE4\xB8\xAD", 3},      {"\xE4\xB8", 0},       {"\xE0\x9F\xBF", 0},  // overlong
      {"\xE0\xA0\x80", 3},      {"\xED\x9F\xBF", 3},   {"\xED\xA0\x80", 0},  // a surrogate
      {"\xF0\x9F\x98\x80", 4},  {"\xF0\x8F\xBF\xBF", 0},                     // overlong
      {"\xF4\x8F\xBF\xBF", 4},  {"\xF4\x90\x80\x80", 0},                     // above U+10FFFF
      {"\x80", 0},              {"\xFF", 0},           {"\xE4" "a\xAD", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Utf8CharacterLength(c.text), c.want);
  }
}

// Text of unknown encoding becomes UTF-8: characters that are UTF-8 already stay, every other byte is its
// Latin-1 character.
TEST(Utf8Test, BytesToUtf8) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xE4\xB8", "\xC3\xA4\xC2\xB8"},                   // a character cut short
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},       // a surrogate is no character
      {"\xFF\x80", "\xC3\xBF\xC2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(BytesToUtf8(c.text), c.want);
  }
}

}  // namespace
}  // namespace kaldo
