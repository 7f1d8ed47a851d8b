#pragma once
// Loading a DLL of the system, and looking up its functions, for every Windows file. Windows-only: the
// backend's own files include it.
//
// The launcher imports nothing beyond KERNEL32 and ADVAPI32; what else it needs (USER32 for the error box,
// WinHTTP and its TLS libraries for a fetch) is loaded here, from the system folder only. The program's
// folder and the current folder are where someone could plant a DLL of the same name.

#include <windows.h>

namespace kaldo::win32 {

// The loader calls that LoadSystemLibrary makes, apart from the rule, so that a test can stand in for them.
class TDllLoader {
 public:
  virtual ~TDllLoader() = default;
  // LoadLibraryExW(file, nullptr, flags); on failure null, and Error() tells why.
  virtual HMODULE Load(const wchar_t* file, DWORD flags) = 0;
  virtual DWORD Error() = 0;
  // GetSystemDirectoryW(buffer, capacity): the length written, the size needed when it does not fit, 0 on
  // failure.
  virtual UINT SystemFolder(wchar_t* buffer, UINT capacity) = 0;
};

// The DLL name (a bare file name such as L"user32.dll") from the system folder, or null. The system is
// asked to search the system folder alone; only a system that does not know that request
// (ERROR_INVALID_PARAMETER) is given the file's full path in the system folder instead. Any other failure
// is final, and the bare name is never handed to the ordinary search.
HMODULE LoadSystemLibrary(const wchar_t* name);
HMODULE LoadSystemLibrary(TDllLoader& loader, const wchar_t* name);

// The function name of module as a pointer of type Fn, or null (also when module is null).
template <typename Fn>
Fn DllFunction(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace kaldo::win32
