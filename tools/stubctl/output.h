#pragma once
// How stubctl writes text for people: every line goes through EscapeControls (support/escape.h), so that no
// value can pose as a line of its own or drive the terminal.

#include <string>
#include <string_view>

#include "support/escape.h"

namespace kaldo::stubctl {

// The text, escaped, and a line end on standard output.
void PrintLine(std::string_view text);

}  // namespace kaldo::stubctl
