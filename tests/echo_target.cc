// A stand-in for a suite application in the end-to-end tests and the demo: it writes down what it was
// given (arguments, raw command line, current folder, selected variables) and ends. The report goes to the
// file named by KALDO_ECHO_OUT, or to standard output.
//
//   cwd: <current folder>
//   cmdline: <raw command line>      (Windows only)
//   arg: <argument>                  (one line each, from index 1)
//   env: NAME=VALUE                  (each name of the comma list KALDO_ECHO_VARS that is set, and every
//                                     variable whose name begins with "stub.")
//
// With KALDO_ECHO_RESTARTS=n (n > 0) it writes nothing and restarts itself through its launcher instead, as
// the suite's programs do: it starts the program named by its "stub." variable with KALDO_ECHO_RESTARTS=n-1,
// so the report comes from the last round.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

std::string CurrentFolder() {
#ifdef _WIN32
  char buf[4096];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  return std::string(buf, n);
#else
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
#endif
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
#ifdef _WIN32
  char* block = GetEnvironmentStringsA();
  for (char* p = block; *p; p += std::strlen(p) + 1) out.emplace_back(p);
  FreeEnvironmentStringsA(block);
#else
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
#endif
  return out;
}

// The launcher that started this program: the first "stub." variable.
std::string Launcher() {
  for (const std::string& entry : Environment())
    if (entry.rfind("stub.", 0) == 0) return entry.substr(entry.find('=') + 1);
  return std::string();
}

// Starts the launcher again without waiting. False when it cannot be started.
bool Restart(int rounds) {
  const std::string launcher = Launcher();
  if (launcher.empty()) return false;
  const std::string left = std::to_string(rounds - 1);
#ifdef _WIN32
  SetEnvironmentVariableA("KALDO_ECHO_RESTARTS", left.c_str());
  std::string line = "\"" + launcher + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(launcher.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
#else
  setenv("KALDO_ECHO_RESTARTS", left.c_str(), 1);
  std::string program = launcher;
  char* argv[] = {program.data(), nullptr};
  pid_t pid;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* restarts = std::getenv("KALDO_ECHO_RESTARTS")) {
    const int rounds = std::atoi(restarts);
    if (rounds > 0) return Restart(rounds) ? 0 : 1;
  }
  std::string report = "cwd: " + CurrentFolder() + "\n";
#ifdef _WIN32
  report += std::string("cmdline: ") + GetCommandLineA() + "\n";
#endif
  for (int i = 1; i < argc; ++i) report += std::string("arg: ") + argv[i] + "\n";
  std::string wanted = std::getenv("KALDO_ECHO_VARS") ? std::getenv("KALDO_ECHO_VARS") : "";
  wanted = "," + wanted + ",";
  for (const std::string& entry : Environment()) {
    const size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq);
    if (name.rfind("stub.", 0) == 0 || wanted.find("," + name + ",") != std::string::npos)
      report += "env: " + entry + "\n";
  }
  const char* out = std::getenv("KALDO_ECHO_OUT");
  if (!out || !*out) {
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  // Written under a temporary name and renamed, so a reader never sees half a report.
  const std::string tmp = std::string(out) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 1;
  std::fwrite(report.data(), 1, report.size(), f);
  std::fclose(f);
  std::remove(out);
  return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
