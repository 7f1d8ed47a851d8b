/* Loads each DLL named on its command line by its bare name, with the system's ordinary search order
   (the program's folder first), and prints where each came from: the control that shows a planted DLL of
   that name is taken when a program does not restrict its search. */

#include <windows.h>
#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    HMODULE module = LoadLibraryW(argv[i]);
    wchar_t path[MAX_PATH] = L"";
    if (module) GetModuleFileNameW(module, path, MAX_PATH);
    printf("%ls %ls\n", argv[i], module ? path : L"(not loaded)");
    if (!module) ++failures;
  }
  return failures ? 1 : 0;
}
