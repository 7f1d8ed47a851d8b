/*
 * Finds the machine-wide data folder and makes paths absolute by plain string work on what
 * TPlatform reports; neither function checks that the path it returns exists, and neither keeps
 * state between calls.
 */
#include "platform/folders.h"

#include "platform/platform.h"
#include "support/path.h"

namespace kaldo {

std::string MachineDataFolder(TPlatform& platform) {
  const std::string programData = platform.GetStartupEnv("ProgramData").value_or("");
  if (!programData.empty()) return programData;
  const auto allUsers = platform.GetStartupEnv("ALLUSERSPROFILE");
#ifndef _WIN32
  // A POSIX machine sets neither variable; its machine-wide configuration lives under /etc.
  if (!allUsers) return "/etc";
#endif
  std::string folder = allUsers.value_or("");
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  std::string appData = platform.GetStartupEnv("APPDATA").value_or("");
  // One trailing backslash is dropped so that the last name can be found: ALLUSERSPROFILE "C:\All"
  // and APPDATA "C:\Me\Data\" give "C:\All\Data".
  if (!appData.empty() && appData.back() == '\\') appData.pop_back();
  std::string last = ExtractFileNameWin(appData);
  if (last.empty()) last = platform.DirectoryExists(folder + "Anwendungsdaten") ? "Anwendungsdaten" : "Application Data";
  return folder + last;
}

std::string MakeAbsolute(TPlatform& platform, const std::string& path) {
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (drive || path.starts_with("\\\\") || path.starts_with("/")) return path;
  const std::string cwd = platform.GetCurrentDir();
  // "\cfg" under "C:\work" becomes "C:\cfg"; when the current folder has no drive letter, the path
  // stays as it is.
  if (path.starts_with("\\")) return (cwd.size() >= 2 && cwd[1] == ':' ? cwd.substr(0, 2) : std::string()) + path;
  if (path.empty()) return cwd;
  const char sep = cwd.find('\\') != std::string::npos ? '\\' : '/';
  // A root such as "C:\" already ends in the separator, so none is added.
  return (!cwd.empty() && cwd.back() == sep) ? cwd + path : cwd + sep + path;
}

}  // namespace kaldo
