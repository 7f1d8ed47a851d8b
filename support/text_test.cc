#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kaldo {
namespace {

using namespace std::string_literals;

// One row per byte at the edge of some class, written out by hand: the columns are what each helper must
// say of it. The bytes that the <cctype> functions treat differently (\v, \f, \r and \n for std::isspace;
// 128 to 255 in a Latin-1 locale) and the neighbours of each range ('/' and ':', '@' and '[', '`' and '{')
// are all here.
struct ByteRow {
  int byte;
  bool spaceOrTab;                 // IsSpaceOrTab
  bool controlOrSpace;             // IsControlOrSpace: 0 to 32
  bool controlOrSpaceExceptNul;    // IsControlOrSpaceExceptNul: 1 to 32
  bool asciiControl;               // IsAsciiControl: 0 to 31 and 127
  bool digit;                      // IsAsciiDigit
  bool letter;                     // IsAsciiLetter
  int hex;                         // HexDigitValue
  int lower, upper;                // AsciiLower, AsciiUpper
};

constexpr bool T = true, F = false;

constexpr ByteRow kBytes[] = {
    // byte   sp/tab   0-32   1-32   ctrl   digit  letter hex   lower  upper
    {0,       F,       T,     F,     T,     F,     F,     -1,   0,     0},
    {1,       F,       T,     T,     T,     F,     F,     -1,   1,     1},
    {8,       F,       T,     T,     T,     F,     F,     -1,   8,     8},
    {'\t',    T,       T,     T,     T,     F,     F,     -1,   '\t',  '\t'},
    {'\n',    F,       T,     T,     T,     F,     F,     -1,   '\n',  '\n'},
    {'\v',    F,       T,     T,     T,     F,     F,     -1,   '\v',  '\v'},
    {'\f',    F,       T,     T,     T,     F,     F,     -1,   '\f',  '\f'},
    {'\r',    F,       T,     T,     T,     F,     F,     -1,   '\r',  '\r'},
    {31,      F,       T,     T,     T,     F,     F,     -1,   31,    31},
    {' ',     T,       T,     T,     F,     F,     F,     -1,   ' ',   ' '},
    {'!',     F,       F,     F,     F,     F,     F,     -1,   '!',   '!'},
    {'/',     F,       F,     F,     F,     F,     F,     -1,   '/',   '/'},
    {'0',     F,       F,     F,     F,     T,     F,     0,    '0',   '0'},
    {'9',     F,       F,     F,     F,     T,     F,     9,    '9',   '9'},
    {':',     F,       F,     F,     F,     F,     F,     -1,   ':',   ':'},
    {'@',     F,       F,     F,     F,     F,     F,     -1,   '@',   '@'},
    {'A',     F,       F,     F,     F,     F,     T,     10,   'a',   'A'},
    {'F',     F,       F,     F,     F,     F,     T,     15,   'f',   'F'},
    {'G',     F,       F,     F,     F,     F,     T,     -1,   'g',   'G'},
    {'Z',     F,       F,     F,     F,     F,     T,     -1,   'z',   'Z'},
    {'[',     F,       F,     F,     F,     F,     F,     -1,   '[',   '['},
    {'`',     F,       F,     F,     F,     F,     F,     -1,   '`',   '`'},
    {'a',     F,       F,     F,     F,     F,     T,     10,   'a',   'A'},
    {'f',     F,       F,     F,     F,     F,     T,     15,   'f',   'F'},
    {'g',     F,       F,     F,     F,     F,     T,     -1,   'g',   'G'},
    {'z',     F,       F,     F,     F,     F,     T,     -1,   'z',   'Z'},
    {'{',     F,       F,     F,     F,     F,     F,     -1,   '{',   '{'},
    {'~',     F,       F,     F,     F,     F,     F,     -1,   '~',   '~'},
    {127,     F,       F,     F,     T,     F,     F,     -1,   127,   127},
    {128,     F,       F,     F,     F,     F,     F,     -1,   128,   128},
    {0xA0,    F,       F,     F,     F,     F,     F,     -1,   0xA0,  0xA0},  // no-break space in Latin-1
    {0xC0,    F,       F,     F,     F,     F,     F,     -1,   0xC0,  0xC0},  // Latin-1 capital A grave
    {0xE0,    F,       F,     F,     F,     F,     F,     -1,   0xE0,  0xE0},  // and its small letter
    {0xFF,    F,       F,     F,     F,     F,     F,     -1,   0xFF,  0xFF},
};

TEST(TextCharacterClasses, BoundaryBytes) {
  for (const ByteRow& row : kBytes) {
    SCOPED_TRACE("byte " + std::to_string(row.byte));
    const char c = static_cast<char>(row.byte);
    EXPECT_EQ(IsSpaceOrTab(c), row.spaceOrTab);
    EXPECT_EQ(IsControlOrSpace(c), row.controlOrSpace);
    EXPECT_EQ(IsControlOrSpaceExceptNul(c), row.controlOrSpaceExceptNul);
    EXPECT_EQ(IsAsciiControl(c), row.asciiControl);
    EXPECT_EQ(IsAsciiDigit(c), row.digit);
    EXPECT_EQ(IsAsciiLetter(c), row.letter);
    EXPECT_EQ(HexDigitValue(c), row.hex);
    EXPECT_EQ(AsciiLower(c), static_cast<char>(row.lower));
    EXPECT_EQ(AsciiUpper(c), static_cast<char>(row.upper));
  }
}

// The text forms fold exactly the bytes that the single-byte forms fold, all in one pass.
TEST(TextCharacterClasses, TextCaseFoldsByteByByte) {
  std::string text, lower, upper;
  for (const ByteRow& row : kBytes) {
    text += static_cast<char>(row.byte);
    lower += static_cast<char>(row.lower);
    upper += static_cast<char>(row.upper);
  }
  EXPECT_EQ(AsciiLower(text), lower);
  EXPECT_EQ(AsciiUpper(text), upper);
  EXPECT_TRUE(SameTextAscii(lower, upper));
}

TEST(TextComparison, PrefixAndSuffixIgnoringAsciiCase) {
  struct Case {
    std::string text, part;
    bool same, startsWith, endsWith;
  } cases[] = {
      {"", "", T, T, T},
      {"abc", "", F, T, T},
      {"", "a", F, F, F},
      {"HTTP://host/", "http://", F, T, F},
      {"http://", "HTTP://", T, T, T},
      {"http:/", "http://", F, F, F},           // the text is shorter than the part
      {"http_proxy", "_PROXY", F, F, T},
      {"ab", "a", F, T, F},
      {"ab", "b", F, F, T},
      {"@BC", "`bc", F, F, F},                  // 0x40 and 0x60 differ in the case bit only, but are no letters
      {"[x]", "{X}", F, F, F},                  // 0x5B and 0x7B, 0x5D and 0x7D likewise
      {"\xC0x", "\xE0X", F, F, F},              // Latin-1 letters keep their case
      {"a\0b"s, "A\0B"s, T, T, T},              // a NUL is compared like any byte
      {"a\0b"s, "a\0c"s, F, F, F},
      {"a\0"s, "a"s, F, T, F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " and " + testing::PrintToString(c.part));
    EXPECT_EQ(SameTextAscii(c.text, c.part), c.same);
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.text, c.part), c.startsWith);
    EXPECT_EQ(EndsWithIgnoringAsciiCase(c.text, c.part), c.endsWith);
  }
}

TEST(TextTrim, EachTrimTakesItsOwnCharacters) {
  struct Case {
    std::string text, spaceAndTab, controlAndSpace;
  } cases[] = {
      {"", "", ""},
      {" \t \t", "", ""},
      {" \tx y\t ", "x y", "x y"},                       // inside, blanks stay
      {"\r\nx\r\n", "\r\nx\r\n", "x"},
      {"\v x \f", "\v x \f", "x"},
      {"\0 x \0"s, "\0 x \0"s, "x"},
      {"\x01x\x1F", "\x01x\x1F", "x"},
      {"\x7Fx\x7F", "\x7Fx\x7F", "\x7Fx\x7F"},           // DEL is no blank
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},           // nor is a no-break space
      {"\t!x! ", "!x!", "!x!"},
      {"\x01\t x", "\x01\t x", "x"},                     // a trim stops at the first byte it keeps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(TrimSpaceAndTab(c.text), c.spaceAndTab);
    EXPECT_EQ(TrimControlAndSpace(c.text), c.controlAndSpace);
  }
}

}  // namespace
}  // namespace kaldo
