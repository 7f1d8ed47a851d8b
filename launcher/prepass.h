#pragma once
// The command-line pre-pass: /SET name=value and /URL= payloads become environment variables of the
// launcher's process before any configuration is read.

#include <string>
#include <vector>

namespace kaldo {

class TPlatform;

// Acts on the tokens of the command line, the program's own path first. Never fails; what it cannot use
// it skips.
void RunCommandLinePrepass(TPlatform& platform, const std::vector<std::string>& tokens);

}  // namespace kaldo
