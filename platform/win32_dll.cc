#include "platform/win32_dll.h"

#include <string>

namespace kaldo::win32 {

namespace {

class TSystemDllLoader : public TDllLoader {
 public:
  HMODULE Load(const wchar_t* file, DWORD flags) override { return LoadLibraryExW(file, nullptr, flags); }
  DWORD Error() override { return GetLastError(); }
  UINT SystemFolder(wchar_t* buffer, UINT capacity) override { return GetSystemDirectoryW(buffer, capacity); }
};

}  // namespace

HMODULE LoadSystemLibrary(TDllLoader& loader, const wchar_t* name) {
  if (HMODULE module = loader.Load(name, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  // Windows 7 without update KB2533623 refuses the search flags as a bad parameter. Any other failure
  // (no such file, a damaged one, no memory) would only repeat with the full path, or, were the name
  // tried bare, find whatever lies in the program's or the current folder.
  if (loader.Error() != ERROR_INVALID_PARAMETER) return nullptr;
  wchar_t folder[MAX_PATH];
  const UINT length = loader.SystemFolder(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  // A full path: the system loads that file and searches the DLL's own imports from its folder.
  return loader.Load((std::wstring(folder, length) + L"\\" + name).c_str(), LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  TSystemDllLoader loader;
  return LoadSystemLibrary(loader, name);
}

}  // namespace kaldo::win32
