// USER32 would bring the window system into every start, and only the error box needs it, so it is loaded
// for that alone, from the system folder.

#include "platform/win32_error_box.h"

#include <windows.h>

#include "platform/win32_dll.h"

namespace kaldo::win32 {

void ShowErrorBox(const std::string& caption, const std::string& message) {
  // The process ends right after the box, so the library stays loaded.
  using TMessageBoxA = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
  if (const auto show = DllFunction<TMessageBoxA>(LoadSystemLibrary(L"user32.dll"), "MessageBoxA"))
    show(nullptr, message.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace kaldo::win32
