#include "support/escape.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kaldo {
namespace {

std::string Hex(unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", code);
  return buffer;
}

// Every byte on its own, by class: C0 and DEL escaped (three of them by name), C1 bytes escaped, every
// other byte as it is.
TEST(EscapeControls, EveryByteOnItsOwn) {
  for (unsigned code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string byte(1, static_cast<char>(code));
    std::string want = byte;
    if (code == '\n') want = "\\n";
    else if (code == '\r') want = "\\r";
    else if (code == '\t') want = "\\t";
    else if (code < 32 || code == 127 || (code >= 0x80 && code <= 0x9F)) want = Hex(code);
    EXPECT_EQ(EscapeControls("a" + byte + "z"), "a" + want + "z");
  }
}

// Every character U+0080 to U+07FF in UTF-8: C1 escaped byte by byte, the others as they are.
TEST(EscapeControls, EveryTwoByteUtf8Character) {
  for (unsigned c = 0x80; c < 0x800; ++c) {
    SCOPED_TRACE(c);
    const std::string utf8{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    const std::string want = c <= 0x9F ? Hex(0xC2) + Hex(c) : utf8;
    EXPECT_EQ(EscapeControls(utf8), want);
  }
}

TEST(EscapeControls, LongerCharactersAndBrokenSequences) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"C:\\Suite\\new\\run", "C:\\Suite\\new\\run"},  // backslashes stay: Windows paths read as written
      {"a\r\ntarget path: x", "a\\r\\ntarget path: x"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"\xC2\x9B" "2J\xC2\x9D", "\\xC2\\x9B2J\\xC2\\x9D"},                   // CSI and OSC in UTF-8
      {"\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80", "\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80"},  // trail bytes 80-9F
      {"caf\xE9 \xAE ~", "caf\xE9 \xAE ~"},                                  // Latin-1 text passes
      {"\xE2\x82", "\xE2\\x82"},                                             // cut short: the C1 byte shows
      {"\xED\xA0\x80", "\xED\xA0\\x80"},                                     // a surrogate is no character
      {"\xC0\x9B", "\xC0\\x9B"},                                             // nor an overlong form
      {"\xE0\x80\x9B", "\xE0\\x80\\x9B"},
      {"\xC2", "\xC2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(EscapeControls(c.text), c.want);
  }
}

}  // namespace
}  // namespace kaldo
