#pragma once
// Starting the target program (TPlatform::StartProcess) on Windows.

#include <cstdint>
#include <string>

namespace kaldo::win32 {

// Starts targetPath (ANSI) with argumentString (UTF-8 from the command line, quoted for the target
// already) in targetFolder, without waiting. A batch file is run by the command interpreter of the system
// folder. 0 on success, else the system's error code.
uint32_t StartProcess(const std::string& targetPath, const std::string& argumentString,
                      const std::string& targetFolder);

}  // namespace kaldo::win32
