#pragma once
// Text for a line on a terminal. Values come from configurations, registries, servers and links, and any
// of them can hold a line end or a terminal's control sequence; written as they are, such a value could
// pose as a line of its own (a second "target path:") or move the cursor and overwrite what stands there.
// So every control character is written as an escape: C0 (codes 0 to 31) as \n, \r, \t or \xHH with two
// upper-case hexadecimal digits, DEL (127) as \x7F, and C1 (U+0080 to U+009F) both as the single byte a
// Latin-1 terminal would obey (\x80 to \x9F, where that byte is not part of a UTF-8 character) and as its
// UTF-8 form (\xC2\x80 to \xC2\x9F). Everything else, backslashes and the bytes of other characters
// included, is written as it is, so Windows paths and text in the code page stay readable; the exact text
// is what the JSON forms give.

#include <string>
#include <string_view>

namespace kaldo {

std::string EscapeControls(std::string_view text);

}  // namespace kaldo
