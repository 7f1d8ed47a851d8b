#pragma once
// The command-line pre-pass: `/SET name=value` and `/URL=...///{json}` arguments become environment
// variables of the launcher's process before any configuration is read, so that {env:...} macros see them
// and the started program inherits them. Nothing is removed from the command line.

#include <string>
#include <vector>

namespace kaldo {

class TPlatform;

struct TAssignment {
  std::string Name;
  std::string Value;
};

struct TPrepassResult {
  std::vector<TAssignment> Assignments;  // in the order they are made
  std::vector<TAssignment> Refused;      // /URL= assignments that a web page may not make
};

// The assignments that the tokens ask for, the program's own path first. Pure: sets nothing. Never fails;
// what it cannot use it skips.
TPrepassResult ComputePrepass(const std::vector<std::string>& tokens);

// Percent-decodes text: "%" and two hexadecimal digits give that byte; a "%" without two digits after it
// stays as written; "+" stays "+".
std::string PercentDecode(const std::string& text);

// True for names that a /URL= payload may not set: empty names, names with a control character, and the
// variables that decide where programs find their code or the system's folders.
bool IsProtectedVariable(const std::string& name);

// Applies ComputePrepass to the process environment; failures of single assignments are ignored. The
// tokens are UTF-8 (platform.h), and so are the names and values set.
void RunCommandLinePrepass(TPlatform& platform, const std::vector<std::string>& tokens);

}  // namespace kaldo
