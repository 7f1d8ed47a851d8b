// The process's DLL search, restricted before main does anything else.

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_dll.h"

namespace kaldo {

void PlatformEarlyInit() {
  // Looked up instead of imported: Windows 7 without update KB2533623 lacks the call, and an import would
  // keep the launcher from starting there at all.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto setDefault =
      win32::DllFunction<SetDefaultDllDirectoriesFn>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it, at least the current folder leaves the search order.
  SetDllDirectoryW(L"");
}

}  // namespace kaldo
