#pragma once
// The process environment of the Windows backend: the live variables, read and written in the ANSI code
// page (or from the command line's UTF-8 through the wide form), and the snapshot taken at start-up.
// See TPlatform's environment section for the contracts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kaldo::win32 {

std::optional<std::string> GetEnv(const std::string& name);
bool SetEnv(const std::string& name, const std::string& value);
bool SetEnvUtf8(const std::string& name, const std::string& value);
bool UnsetEnv(const std::string& name);
std::string ExpandEnvStrings(const std::string& text);

// The environment as it was when this object was made, kept before anything can change it.
class TStartupEnvironment {
 public:
  TStartupEnvironment();
  // Names match without regard to case, as the system's own lookup does.
  std::optional<std::string> Find(const std::string& name) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // upper-cased name, value
};

}  // namespace kaldo::win32
