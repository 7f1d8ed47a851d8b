// A small program that the Windows platform tests start: it writes what it was given to the file named
// by KALDO_PROBE_OUT, one "name=value" line each: its current folder, the inherited variable
// KALDO_PROBE_VALUE (as the platform reads it, in the ANSI code page, and as the system holds it, wide),
// its wide command line, its arguments as the platform splits them (ANSI and UTF-8) and its pre-pass
// tokens. Wide text is written as UTF-8.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "support/utf8.h"

namespace {

std::string Utf8(const wchar_t* text, size_t length) {
  return kaldo::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string WideVariable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "<unset>";
  return n < 4096 ? Utf8(buffer, n) : "<too long>";
}

}  // namespace

int main(int argc, char** argv) {
  auto platform = kaldo::CreateSystemPlatform(argc, argv);
  auto out = platform->GetEnv("KALDO_PROBE_OUT");
  if (!out) return 2;
  // Written under another name and renamed, so that the test never reads a half-written file.
  const std::string temp = *out + ".part";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return 3;
  std::fprintf(file, "cwd=%s\n", platform->GetCurrentDir().c_str());
  std::fprintf(file, "value=%s\n", platform->GetEnv("KALDO_PROBE_VALUE").value_or("<unset>").c_str());
  std::fprintf(file, "wide value=%s\n", WideVariable(L"KALDO_PROBE_VALUE").c_str());
  const wchar_t* line = GetCommandLineW();
  std::fprintf(file, "wide command line=%s\n", Utf8(line, std::wcslen(line)).c_str());
  for (const std::string& arg : platform->GetArguments()) std::fprintf(file, "arg=%s\n", arg.c_str());
  for (const std::string& arg : platform->GetArgumentsUtf8()) std::fprintf(file, "utf8 arg=%s\n", arg.c_str());
  for (const std::string& token : platform->GetCommandTokensUtf8()) std::fprintf(file, "token=%s\n", token.c_str());
  std::fclose(file);
  return std::rename(temp.c_str(), out->c_str()) == 0 ? 0 : 4;
}
