// The program is named separately from its command line, as the full path of the file that the launcher
// checked, so the system neither searches for a bare name nor appends ".exe": what starts is exactly that
// file. The command line travels wide, so no character of the arguments is lost.

#include "platform/win32_process.h"

#include <windows.h>

#include "platform/win32_files.h"
#include "platform/win32_text.h"
#include "support/path.h"

namespace kaldo::win32 {

uint32_t StartProcess(const std::string& targetPath, const std::string& argumentString,
                      const std::string& targetFolder) {
  const std::wstring application = targetPath.empty() ? std::wstring() : AnsiToWide(FullPath(targetPath));
  // Each part of the command line comes from its own encoding: the path from the configuration, the
  // arguments from the launcher's own command line.
  std::wstring line = L"\"" + AnsiToWide(targetPath) + L"\" " + CommandTextToWide(argumentString);
  std::wstring program = application;
  if (IsBatchFileName(targetPath)) {
    // A batch file is run by the command interpreter. Rather than let the system build its command, the
    // interpreter from the system folder is told exactly what to run, by its full path (no search): /d
    // skips the AutoRun commands of the registry, /v:off keeps "!" literal whatever the registry asks
    // for, and /s /c runs the rest with only its outer pair of quotes removed. The arguments come quoted
    // for the interpreter already.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ERROR_PATH_NOT_FOUND;
    // The interpreter would start and only complain; a batch file that is not there is a start error.
    if (GetFileAttributesW(application.c_str()) == INVALID_FILE_ATTRIBUTES) return GetLastError();
    program = std::wstring(system, length) + L"\\cmd.exe";
    line = L"\"" + program + L"\" /d /e:on /v:off /s /c \"\"" + application + L"\" " +
           CommandTextToWide(argumentString) + L"\"";
  }
  const std::wstring folder = AnsiToWide(targetFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                      /*bInheritHandles=*/FALSE, NORMAL_PRIORITY_CLASS, /*lpEnvironment=*/nullptr, folder.c_str(),
                      &startup, &process))
    return GetLastError();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace kaldo::win32
