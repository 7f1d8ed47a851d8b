#pragma once
// The tokenizer of the command-line pre-pass. It reads the process's wide command line by its own rules,
// which differ from the run-time's argument list (command_line.h): only the blank separates, a doubled
// quote is passed over and kept, a quote ends an unquoted token and is dropped, and a lone final quote
// gives an empty token.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kaldo {

// The tokens of commandLine, the program's own path first, each without its enclosing quotes.
std::vector<std::u16string> WalkCommandLine(std::u16string_view commandLine);

}  // namespace kaldo
