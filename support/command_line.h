#pragma once
// Splitting of the process command line. The launcher forwards the run-time's argument list, which is
// split by rules of its own; the command-line pre-pass uses a different walker.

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

}  // namespace kaldo
