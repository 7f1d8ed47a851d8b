#pragma once
// How stubctl writes text for people. Values come from configurations, registries, servers and links, and
// any of them can hold a line end; written as they are, such a value could pose as a line of its own (a
// second "target path:"). So every control character (codes 0 to 31, and 127) is written as an escape:
// \n, \r, \t, or \xHH with two upper-case hexadecimal digits. Everything else, backslashes included, is
// written as it is, so Windows paths stay readable; the exact text is what the --json forms give.

#include <string>
#include <string_view>

namespace kaldo::stubctl {

std::string EscapeControls(std::string_view text);

// The text, escaped, and a line end on standard output.
void PrintLine(std::string_view text);

}  // namespace kaldo::stubctl
