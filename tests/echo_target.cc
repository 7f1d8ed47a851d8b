// A stand-in for a suite application in the end-to-end tests and the demo: it writes down what it was
// given (arguments, raw command line, current folder, selected variables) and ends. The report goes to the
// file named by KALDO_ECHO_OUT, or to standard output.
//
//   cwd: <current folder>
//   cmdline: <raw command line>      (Windows only)
//   arg: <argument>                  (one line each, from index 1)
//   wide: <argument>                 (Windows only: CommandLineToArgvW(GetCommandLineW()), from index 1)
//   narrow: <argument>               (Windows only: the C run-time's narrow argv, split from
//                                     GetCommandLineA, from index 1, converted from the ANSI code page)
//   env: NAME=VALUE                  (each name of the comma list KALDO_ECHO_VARS that is set, and every
//                                     variable whose name begins with "stub."; every variable when the
//                                     list is "*", for names that hold a comma themselves)
//
// On Windows everything is read through the wide API (the arguments as the C run-time splits the wide
// command line) and written as UTF-8, so a report shows every character the program received. Elsewhere
// the bytes are written as they came.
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
#include <shellapi.h>

// The C run-time's own narrow split of GetCommandLineA, which a wmain program is not given.
struct _startupinfo;
extern "C" int __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards, _startupinfo* info);
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

#ifdef _WIN32
// The system's own conversion, so that the report does not depend on the launcher's code.
std::string Utf8(const wchar_t* text, int length = -1) {
  if (length == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();  // the NUL
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(size > 0 ? size : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string Variable(const char* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(Wide(name).c_str(), buf, 32768);
  return n > 0 && n < 32768 ? Utf8(buf, static_cast<int>(n)) : std::string();
}

std::string CurrentFolder() {
  wchar_t buf[4096];
  const DWORD n = GetCurrentDirectoryW(4096, buf);
  return n < 4096 ? Utf8(buf, static_cast<int>(n)) : std::string();
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* p = block; *p; p += wcslen(p) + 1) out.push_back(Utf8(p));
  FreeEnvironmentStringsW(block);
  return out;
}

// How a program that reads its command line wide, and one that reads it through the ANSI code page, split
// it: what each of them would take as its arguments.
std::string ReaderViews() {
  std::string out;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) out += "wide: " + Utf8(wide[i]) + "\n";
    LocalFree(wide);
  }
  int argc = 0;
  char** argv = nullptr;
  char** env = nullptr;
  int info[4] = {};  // _startupinfo: one int (the new-mode flag)
  if (__getmainargs(&argc, &argv, &env, 0, reinterpret_cast<_startupinfo*>(info)) == 0) {
    for (int i = 1; i < argc; ++i) {
      const int n = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
      std::wstring text(n > 0 ? n : 0, L'\0');
      MultiByteToWideChar(CP_ACP, 0, argv[i], -1, text.data(), n);
      out += "narrow: " + Utf8(text.c_str()) + "\n";
    }
  }
  return out;
}

FILE* OpenForWriting(const std::string& path) { return _wfopen(Wide(path).c_str(), L"wb"); }
bool Rename(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}
#else
std::string Variable(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }

std::string CurrentFolder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  return out;
}

FILE* OpenForWriting(const std::string& path) { return std::fopen(path.c_str(), "wb"); }
bool Rename(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
#endif

int Report(const std::vector<std::string>& args) {
  std::string report = "cwd: " + CurrentFolder() + "\n";
#ifdef _WIN32
  report += "cmdline: " + Utf8(GetCommandLineW()) + "\n";
#endif
  for (size_t i = 1; i < args.size(); ++i) report += "arg: " + args[i] + "\n";
#ifdef _WIN32
  report += ReaderViews();
#endif
  const std::string wanted = "," + Variable("KALDO_ECHO_VARS") + ",";
  for (const std::string& entry : Environment()) {
    const size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq);
    if (name.rfind("stub.", 0) == 0 || wanted == ",*," || wanted.find("," + name + ",") != std::string::npos)
      report += "env: " + entry + "\n";
  }
  const std::string out = Variable("KALDO_ECHO_OUT");
  if (out.empty()) {
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  // Written under a temporary name and renamed, so a reader never sees half a report.
  const std::string tmp = out + ".part";
  FILE* f = OpenForWriting(tmp);
  if (!f) return 1;
  std::fwrite(report.data(), 1, report.size(), f);
  std::fclose(f);
  return Rename(tmp, out) ? 0 : 1;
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
  SetEnvironmentVariableW(L"KALDO_ECHO_RESTARTS", Wide(left).c_str());
  std::wstring line = L"\"" + Wide(launcher) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Wide(launcher).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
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

int Run(const std::vector<std::string>& args) {
  const int rounds = std::atoi(Variable("KALDO_ECHO_RESTARTS").c_str());
  if (rounds > 0) return Restart(rounds) ? 0 : 1;
  return Report(args);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv, argv + argc)); }
#endif
