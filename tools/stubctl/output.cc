/*
 * Prints text as one escaped output line.
 */
#include "tools/stubctl/output.h"

#include <cstdio>

namespace kaldo::stubctl {

void PrintLine(std::string_view text) {
  // The line end is added last, or it would be escaped too.
  const std::string line = EscapeControls(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kaldo::stubctl
