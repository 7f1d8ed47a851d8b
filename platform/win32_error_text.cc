/*
 * Fetches the system's message for an error code through a fixed buffer, with empty text on
 * failure.
 */
#include "platform/win32_error_text.h"

#include <windows.h>

namespace kaldo::win32 {

std::string SystemErrorText(uint32_t code) {
  char buffer[512] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer, nullptr);
  if (n == 0) return std::string();
  std::string text(buffer, n < sizeof buffer ? n : sizeof buffer);
  return text.substr(0, text.find('\0'));
}

}  // namespace kaldo::win32
