// A stand-in for a suite application in the end-to-end tests and the demo: it writes down what it was
// given (arguments, raw command line, current folder, selected variables) and ends. The report goes to the
// file named by KALDO_ECHO_OUT, or to standard output.
//
//   cwd: <current folder>
//   cmdline: <raw command line>      (Windows only)
//   arg: <argument>                  (one line each, from index 1)
//   env: NAME=VALUE                  (each name of the comma list KALDO_ECHO_VARS that is set, and every
//                                     variable whose name begins with "stub."; every variable when the
//                                     list is "*", for names that hold a comma themselves)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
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

}  // namespace

int main(int argc, char** argv) {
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
    if (name.rfind("stub.", 0) == 0 || wanted == ",*," || wanted.find("," + name + ",") != std::string::npos)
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
