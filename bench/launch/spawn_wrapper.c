/* The floor of any stub: set one variable and start the program named by the first argument, with the
 * remaining arguments, without waiting for it. Built with -static, so nothing is loaded or relocated. */
#include <spawn.h>
#include <stdlib.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  setenv("stub.target", argv[0], 1);
  pid_t pid;
  return posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) == 0 ? 0 : 1;
}
