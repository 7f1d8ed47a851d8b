#include "support/command_line.h"

#include <gtest/gtest.h>

namespace kaldo {
namespace {

TEST(SplitRuntimeArgumentsTest, Table) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"prog a b", {"prog", "a", "b"}},
      // Every code from 1 to 32 separates, and runs of them count once.
      {"prog\ta\r\nb\x01\x1F" "c   d", {"prog", "a", "b", "c", "d"}},
      {"  prog  a  ", {"prog", "a"}},
      // Bytes above 127 are ordinary characters, not separators.
      {"prog \xE4\xFC \xA0x", {"prog", "\xE4\xFC", "\xA0x"}},
      // Quotes group and vanish, also in the middle of an argument.
      {"\"C:\\Program Files\\app.exe\" x", {"C:\\Program Files\\app.exe", "x"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"a\tb\"", {"prog", "a\tb"}},
      {"prog \"a\"\"b\"", {"prog", "ab"}},
      {"prog \" \"", {"prog", " "}},
      // No backslash escapes: the backslash stays and the quote still closes.
      {"prog \"a\\\" b", {"prog", "a\\", "b"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\\\b c"}},
      // An open stretch runs to the end.
      {"prog \"a b", {"prog", "a b"}},
      // A pair of quotes standing alone is an empty argument, at the end as in the middle ...
      {"prog \"\" b", {"prog", "", "b"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \"\"\t\"\"  ", {"prog", "", ""}},
      {"\"\" a", {"", "a"}},
      // ... while a pair in front of an argument's text is passed over.
      {"prog \"\"b", {"prog", "b"}},
      {"prog \"\"\"\" \"\" b", {"prog", "", "", "b"}},
      // Inside an argument a pair is just removed.
      {"prog a\"\" b", {"prog", "a", "b"}},
      // Three quotes: the pair is passed over, the third opens a stretch.
      {"prog \"\"\"a b\"", {"prog", "a b"}},
      // A lone quote at the very end gives an empty argument, which ends the list.
      {"prog a \"", {"prog", "a"}},
      // The text ends at an embedded NUL.
      {std::string("prog a\0b", 8), {"prog", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command line: [" + c.line + "]");
    EXPECT_EQ(SplitRuntimeArguments(c.line), c.want);
  }
}

// The examples of the C run-time's documentation, and the edges of its backslash rule.
TEST(SplitMsvcArgumentsTest, Table) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> want;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"", V{}},
      {" \t ", V{}},
      {"\"abc\" d e", V{"abc", "d", "e"}},
      {"a\\\\\\b d\"e f\"g h", V{"a\\\\\\b", "de fg", "h"}},
      {"a\\\\\\\"b c d", V{"a\\\"b", "c", "d"}},
      {"a\\\\\\\\\"b c\" d e", V{"a\\\\b c", "d", "e"}},
      // Only blanks and tabs separate; other control characters are ordinary.
      {"a\nb\x01c\td", V{"a\nb\x01c", "d"}},
      // An empty argument needs quotes; a stretch left open runs to the end.
      {"\"\" x", V{"", "x"}},
      {"x \"a b", V{"x", "a b"}},
      // Backslashes at the end, or before a blank, are ordinary.
      {"a\\ \"b\\\\\"", V{"a\\", "b\\"}},
      // Two quotes inside a stretch: a literal quote for newer run-times, the stretch's end for older ones.
      {"a\"b\"\" c d", std::nullopt},
      // ... while outside a stretch they open and close one.
      {"a\"\"b c", V{"ab", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: [" + c.text + "]");
    EXPECT_EQ(SplitMsvcArguments(c.text), c.want);
  }
}

}  // namespace
}  // namespace kaldo
