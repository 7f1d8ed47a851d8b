// Conversions through the system's own tables: the ANSI code page is whatever the machine is set to,
// including UTF-8, and only the system knows its best-fit look-alikes.

#include "platform/win32_text.h"

#include <windows.h>

#include <optional>

#include "support/utf8.h"

namespace kaldo::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring AnsiToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), size);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring CommandTextToWide(std::string_view text) {
  if (std::optional<std::u16string> wide = Utf8ToUtf16(text)) return std::wstring(wide->begin(), wide->end());
  return AnsiToWide(text);
}

namespace {

std::string WideToAnsiWith(std::wstring_view text, DWORD flags, const char* defaultChar) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, defaultChar, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  size = WideCharToMultiByte(CP_ACP, flags, text.data(), length, out.data(), size, defaultChar, nullptr);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return out;
}

}  // namespace

std::string WideToAnsi(std::wstring_view text) {
  // Neither the flag nor a default character is allowed for UTF-8, which cannot lack a character.
  const bool utf8 = GetACP() == CP_UTF8;
  return WideToAnsiWith(text, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, utf8 ? nullptr : "?");
}

std::string WideToAnsiBestFit(std::wstring_view text) { return WideToAnsiWith(text, 0, nullptr); }

}  // namespace kaldo::win32
