#pragma once
// Folders the launcher works out from what the platform reports, the same way on every system: portable
// code over TPlatform, so both backends and the in-memory platform of the tests give the same answers.

#include <string>

namespace kaldo {

class TPlatform;

// The machine-wide data folder, from the start-up environment: ProgramData unchanged when set and not
// empty; else ALLUSERSPROFILE with a trailing backslash, followed by the last name of APPDATA (or, when that
// is empty, "Anwendungsdaten" if such a folder exists there, else "Application Data"). On POSIX, where
// neither variable is set, "/etc".
std::string MachineDataFolder(TPlatform& platform);

// path made absolute against the current folder: a drive path, a UNC path or (POSIX) a path from "/" is
// kept; a path rooted by "\" takes the current folder's drive; anything else is joined to the folder.
std::string MakeAbsolute(TPlatform& platform, const std::string& path);

}  // namespace kaldo
