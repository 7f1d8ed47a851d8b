#include "platform/win32_environment.h"

#include <windows.h>

#include "platform/win32_case.h"
#include "platform/win32_text.h"

namespace kaldo::win32 {

std::optional<std::string> GetEnv(const std::string& name) {
  std::string buffer(256, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // 0 is also the length of a variable that is set to empty text.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n + 1);
  }
  return std::nullopt;
}

bool SetEnv(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableA(name.c_str(), value.c_str()) != FALSE;
}

bool SetEnvUtf8(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableW(CommandTextToWide(name).c_str(), CommandTextToWide(value).c_str()) != FALSE;
}

bool UnsetEnv(const std::string& name) {
  return SetEnvironmentVariableA(name.c_str(), /*lpValue=*/nullptr) != FALSE ||
         GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

std::string ExpandEnvStrings(const std::string& text) {
  if (text.empty()) return text;
  // The returned size counts the NUL (and for the ANSI form sometimes one more), so a result that fills
  // the buffer exactly is read again with room to spare.
  std::string buffer(text.size() + 256, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD n = ExpandEnvironmentStringsA(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return text;
    if (n <= buffer.size()) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    buffer.resize(n + 1);
  }
  return text;
}

TStartupEnvironment::TStartupEnvironment() {
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry; entry += std::char_traits<char>::length(entry) + 1) {
      std::string line(entry);
      // Entries such as "=C:=C:\Work" (per-drive folders) have a name that begins with "=".
      size_t eq = line.find('=', 1);
      if (eq == std::string::npos) continue;
      entries_.emplace_back(UpperAnsi(line.substr(0, eq)), line.substr(eq + 1));
    }
    FreeEnvironmentStringsA(block);
  }
}

std::optional<std::string> TStartupEnvironment::Find(const std::string& name) const {
  const std::string key = UpperAnsi(name);
  for (const auto& [entryName, value] : entries_)
    if (entryName == key) return value;
  return std::nullopt;
}

}  // namespace kaldo::win32
