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
