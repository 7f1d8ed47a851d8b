#include "tools/stubctl/output.h"

#include <gtest/gtest.h>

namespace kaldo::stubctl {
namespace {

TEST(Output, ControlCharactersAreEscapedAndNothingElse) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"C:\\Suite\\new\\run", "C:\\Suite\\new\\run"},  // backslashes stay: Windows paths read as written
      {"a\r\ntarget path: x", "a\\r\\ntarget path: x"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"caf\xE9 \xAE ~", "caf\xE9 \xAE ~"},  // bytes of the code page are text
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(EscapeControls(c.text), c.want);
  }
}

}  // namespace
}  // namespace kaldo::stubctl
