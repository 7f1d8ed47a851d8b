/*
 * Runs WalkCommandLine over a table of narrow strings, through a helper that widens the line and
 * narrows the tokens, and counts the tokens of a line with an embedded NUL.
 */
#include "support/command_walker.h"

#include <gtest/gtest.h>

namespace kaldo {
namespace {

// Each char becomes one UTF-16 unit without decoding, so table lines must stay ASCII.
std::vector<std::string> Walk(const std::string& line) {
  std::vector<std::string> out;
  for (const std::u16string& t : WalkCommandLine(std::u16string(line.begin(), line.end())))
    out.emplace_back(t.begin(), t.end());
  return out;
}

TEST(CommandWalker, SplitsByItsOwnRules) {
  using V = std::vector<std::string>;
  // In the lone-quote case the quote at index 5 opens a token at 6, the end, emitted empty; a
  // doubled quote opens none.
  struct Case {
    std::string line;
    V want;
  } cases[] = {
      {"prog a  b", {"prog", "a", "b"}},
      {"prog \"abc\"def", {"prog", "abc", "def"}},
      {"prog abc\"def", {"prog", "abc", "def"}},
      {"prog \"\"", {"prog"}},
      {"prog \"", {"prog", ""}},
      {"prog \"a \"\"b\"\" c\"", {"prog", "a \"\"b\"\" c"}},
      {"prog a\"\"b", {"prog", "a\"\"b"}},
      {"prog tab\there", {"prog", "tab\there"}},
      {"prog /SET \"A=1 2\"", {"prog", "/SET", "A=1 2"}},
      {"\"C:\\Program Files\\x.exe\" y", {"C:\\Program Files\\x.exe", "y"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Walk(c.line), c.want);
  }
}

TEST(CommandWalker, StopsAtTheTerminatingNul) {
  std::u16string line = u"a b";
  // Appended by itself, since a literal holding the NUL would be cut there on conversion to a
  // string.
  line += u'\0';
  line += u"c";
  EXPECT_EQ(WalkCommandLine(line).size(), 2u);
}

}  // namespace
}  // namespace kaldo
