/* Stands in for a system DLL that someone has put beside a launcher or into its current folder. It exports
   nothing and only reports being loaded: a file in the folder that KALDO_PLANTED_MARKERS names, called after
   the DLL's own file name and the process id, holding the DLL's path and the program's path.

   Built without the C runtime, so that loading it pulls in nothing but kernel32. */

#include <windows.h>

static void Append(wchar_t* to, DWORD capacity, const wchar_t* text) {
  DWORD n = lstrlenW(to);
  while (*text && n + 1 < capacity) to[n++] = *text++;
  to[n] = 0;
}

static void AppendNumber(wchar_t* to, DWORD capacity, DWORD value) {
  wchar_t digits[12];
  int n = 0;
  do {
    digits[n++] = (wchar_t)(L'0' + value % 10);
    value /= 10;
  } while (value);
  wchar_t text[12];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
  Append(to, capacity, text);
}

static void WriteUtf8(HANDLE file, const wchar_t* text) {
  char bytes[MAX_PATH * 3];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  DWORD written;
  if (n > 1) WriteFile(file, bytes, (DWORD)(n - 1), &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marker[MAX_PATH + 64];
  DWORD n = GetEnvironmentVariableW(L"KALDO_PLANTED_MARKERS", marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  wchar_t dll[MAX_PATH], program[MAX_PATH];
  if (!GetModuleFileNameW(self, dll, MAX_PATH)) return TRUE;
  if (!GetModuleFileNameW(NULL, program, MAX_PATH)) program[0] = 0;
  const wchar_t* base = dll;
  for (const wchar_t* p = dll; *p; ++p)
    if (*p == L'\\' || *p == L'/') base = p + 1;
  Append(marker, MAX_PATH + 64, L"\\");
  Append(marker, MAX_PATH + 64, base);
  Append(marker, MAX_PATH + 64, L".");
  AppendNumber(marker, MAX_PATH + 64, GetCurrentProcessId());
  Append(marker, MAX_PATH + 64, L".txt");
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  WriteUtf8(file, dll);
  WriteUtf8(file, program);
  CloseHandle(file);
  return TRUE;
}
