// The Windows backend: TPlatform bound to the parts that do the work, one concern per file (win32_*.cc).
// Configuration text is in the ANSI code page, so most services use the API's ANSI ("A") form. What the
// command line hands over to the started program goes through the wide ("W") forms as UTF-8, converted by
// win32_text, so that no character is lost.
//
// The process imports nothing beyond KERNEL32 and ADVAPI32 (and the C run-time); what else it needs is
// loaded from the system folder when it is needed (win32_dll).

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/platform.h"
#include "platform/saved_files.h"
#include "platform/test_hooks.h"
#include "platform/win32_case.h"
#include "platform/win32_environment.h"
#include "platform/win32_error_box.h"
#include "platform/win32_error_text.h"
#include "platform/win32_files.h"
#include "platform/win32_process.h"
#include "platform/win32_registry.h"
#include "platform/win32_text.h"
#include "support/command_line.h"
#include "support/command_walker.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

class TWin32Platform : public TPlatform {
 public:
  std::optional<std::string> GetEnv(const std::string& name) override { return win32::GetEnv(name); }
  bool SetEnv(const std::string& name, const std::string& value) override { return win32::SetEnv(name, value); }
  bool SetEnvUtf8(const std::string& name, const std::string& value) override {
    return win32::SetEnvUtf8(name, value);
  }
  std::string ExpandEnvStrings(const std::string& text) override { return win32::ExpandEnvStrings(text); }
  bool UnsetEnv(const std::string& name) override { return win32::UnsetEnv(name); }
  std::optional<std::string> GetStartupEnv(const std::string& name) override { return startupEnv_.Find(name); }

  std::string SavedCopiesFolder() override {
    const std::string local = GetStartupEnv("LOCALAPPDATA").value_or("");
    if (local.empty()) return std::string();
    return local + (local.back() == '\\' ? "" : "\\") + "KALDO\\Saved";
  }
  bool ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) override {
    return ReplaceFileAtomically(folder, name, bytes, TestDieWhileSaving(*this));
  }
  std::vector<std::string> ListFiles(const std::string& folder) override { return ListRegularFiles(folder); }
  bool RemoveFile(const std::string& path) override { return RemoveFileIfPresent(path); }

  bool FileExists(const std::string& path) override { return win32::FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return win32::DirectoryExists(path); }
  std::optional<std::string> ReadFile(const std::string& path) override { return win32::ReadWholeFile(path); }
  bool IsSameFile(const std::string& a, const std::string& b) override { return win32::IsSameFile(a, b); }
  std::string ReadFileHead(const std::string& path, size_t maxBytes) override {
    return win32::ReadFileHead(path, maxBytes);
  }
  std::string GetCurrentDir() override { return win32::GetCurrentDir(); }
  std::string GetOwnExePath() override { return win32::GetOwnExePath(); }

  std::string AnsiUpperCase(const std::string& text) override { return win32::UpperAnsi(text); }
  std::string Utf8ToAnsi(const std::string& utf8) override {
    return win32::WideToAnsi(win32::CommandTextToWide(utf8));
  }
  // No character is lost: every ANSI character has a Unicode form, and bytes that form no character of
  // the code page come out as the system's replacement.
  std::string AnsiToUtf8(const std::string& ansi) override { return win32::WideToUtf8(win32::AnsiToWide(ansi)); }
  // The best-fit conversion there and back, as the system makes a program's GetCommandLineA from its wide
  // command line.
  std::string AnsiView(const std::string& utf8) override {
    // ASCII reads the same in every ANSI code page, and it is what nearly every argument is made of.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return utf8;
    return win32::WideToUtf8(win32::AnsiToWide(win32::WideToAnsiBestFit(win32::CommandTextToWide(utf8))));
  }
  char UserDecimalSeparator() override {
    char buf[8] = {};
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 1 ? buf[0] : '.';
  }

  std::vector<std::string> GetArguments() override {
    return SplitRuntimeArguments(win32::WideToAnsi(GetCommandLineW()));
  }
  std::vector<std::string> GetArgumentsUtf8() override {
    return SplitRuntimeArguments(win32::WideToUtf8(GetCommandLineW()));
  }
  std::vector<std::string> GetCommandTokensUtf8() override {
    const auto* line = reinterpret_cast<const char16_t*>(GetCommandLineW());
    std::vector<std::string> tokens;
    for (const std::u16string& token : WalkCommandLine(line)) tokens.push_back(Utf16ToUtf8(token));
    return tokens;
  }

  std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key) override {
    return win32::OpenUserRegistry(key);
  }

  // Every client of the process draws on one budget, the launch's time for fetches.
  std::unique_ptr<THttpClient> CreateHttpClient() override {
    if (!fetchBudget_) fetchBudget_ = MakeLaunchFetchBudget(*this);
    return CreateBackendHttpClient(fetchBudget_);
  }

  uint32_t StartProcess(const std::string& targetPath, const std::string& argumentString,
                        const std::vector<std::string>& /*args*/, const std::string& targetFolder) override {
    return win32::StartProcess(targetPath, argumentString, targetFolder);
  }

  std::string SystemErrorText(uint32_t code) override { return win32::SystemErrorText(code); }
  void DebugOutput(const std::string& line) override { OutputDebugStringA(line.c_str()); }
  void ShowErrorBox(const std::string& caption, const std::string& message) override {
    win32::ShowErrorBox(caption, message);
  }

  // The real registry needs no decoding; what the core met is all there is.
  std::vector<std::string> TakeWarnings() override { return std::exchange(warnings_, {}); }
  void AddWarning(const std::string& line) override { warnings_.push_back(line); }

 private:
  const win32::TStartupEnvironment startupEnv_;  // taken first, before anything can change it
  std::shared_ptr<TFetchBudget> fetchBudget_;  // made with the first client
  std::vector<std::string> warnings_;
};

}  // namespace

std::unique_ptr<TPlatform> CreateSystemPlatform(int /*argc*/, char** /*argv*/) {
  return std::make_unique<TWin32Platform>();
}

}  // namespace kaldo
