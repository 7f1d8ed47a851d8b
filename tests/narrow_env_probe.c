/* A target that reads its environment the way most programs started by the launcher do: in the ANSI code
   page, through GetEnvironmentStringsA and the C run-time's getenv. It writes every variable of the ANSI
   block as "ansi: NAME=VALUE", and for each name of the comma list KALDO_ECHO_VARS that getenv finds,
   "getenv: NAME=VALUE", to the file that KALDO_ECHO_OUT names (under a temporary name, then renamed, so a
   reader never sees half of it). The end-to-end tests look there for a name that the launcher refused in
   its wide form and the system turned into an ASCII one. */

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  const char* out = getenv("KALDO_ECHO_OUT");
  if (!out || strlen(out) > MAX_PATH) return 1;
  char part[MAX_PATH + 8];
  snprintf(part, sizeof part, "%s.part", out);
  FILE* f = fopen(part, "wb");
  if (!f) return 1;

  char* block = GetEnvironmentStringsA();
  for (const char* e = block; e && *e; e += strlen(e) + 1) fprintf(f, "ansi: %s\n", e);
  if (block) FreeEnvironmentStringsA(block);

  const char* wanted = getenv("KALDO_ECHO_VARS");
  char names[4096];
  snprintf(names, sizeof names, "%s", wanted ? wanted : "");
  for (char* name = strtok(names, ","); name; name = strtok(NULL, ",")) {
    const char* value = getenv(name);
    if (value) fprintf(f, "getenv: %s=%s\n", name, value);
  }
  fclose(f);
  return MoveFileA(part, out) ? 0 : 1;
}
