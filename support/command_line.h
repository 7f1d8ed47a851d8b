#pragma once
// Splitting of the process command line. The launcher forwards the run-time's argument list, which is
// split by rules of its own; the command-line pre-pass uses a different walker.

#include <optional>
#include <string>
#include <vector>

namespace kaldo {

// The run-time's argument list of an 8-bit command line, the program (index 0) first.
// Arguments are separated by runs of characters with codes 1 to 32. A double quote opens a stretch that
// the next double quote (or the end of the text) closes; inside it nothing separates. The quotes are
// removed, and no backslash escapes anything. Pairs of double quotes standing where an argument would
// begin are passed over, except a pair that stands alone (followed by a separator or the end): that is an
// empty argument. A lone double quote at the very end yields nothing.
//
// Only codes up to 32 and the double quote mean anything here, so UTF-8 text splits exactly as the
// wide text it came from, and as its form in an 8-bit code page does.
std::vector<std::string> SplitRuntimeArguments(const std::string& commandLine);

// The arguments that the Microsoft C run-time (a program's argv) and CommandLineToArgvW make of the text
// after the program name. Blanks and tabs separate outside a quoted stretch. A run of 2n backslashes
// before a double quote gives n backslashes, and the quote opens or closes a stretch; 2n+1 give n and a
// literal quote; backslashes before anything else stay as they are.
// nullopt where the run-time versions disagree among themselves: two double quotes in a row inside a
// quoted stretch.
std::optional<std::vector<std::string>> SplitMsvcArguments(const std::string& text);

}  // namespace kaldo
