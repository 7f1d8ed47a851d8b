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
// begin are passed over, so "" alone yields no argument. The list ends at the first argument that comes
// out empty, which only the end of the text or a lone double quote there can produce.
std::vector<std::string> SplitRuntimeArguments(const std::string& commandLine);

}  // namespace kaldo
