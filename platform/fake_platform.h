#pragma once
// An in-memory platform for unit tests: every service reads and records plain fields, so a test sets up
// exactly the machine it needs and checks what the code did to it. Its ANSI code page is ISO 8859-1:
// UTF-8 text from the command line keeps the characters up to U+00FF and turns every other UTF-16 unit
// into "?".

#include <map>
#include <set>

#include "platform/platform.h"
#include "support/utf8.h"

namespace kaldo {

struct FakeRegValue {
  bool IsString = true;  // false: a value of another type (REG_DWORD, REG_BINARY, ...)
  std::string Data;
};

struct FakeHttpReply {
  bool Completed = true;  // false: a transport error
  int Status = 200;
  std::string Body;
  std::string ETag{};
  std::string LastModified{};
  THttpFailure Failure = THttpFailure::kUnavailable;  // why it failed, when not Completed
};

struct FakeHttpRequest {
  std::string Url, ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  THttpRequest Request;
};

struct FakeStart {
  std::string TargetPath, CommandLine, TargetFolder;  // CommandLine as Windows would build it
  std::vector<std::string> Args;
};

class FakePlatform : public TPlatform {
 public:
  std::map<std::string, std::string> Env;         // the running environment
  std::map<std::string, std::string> StartupEnv;  // as at start; nullopt for names not in it
  std::map<std::string, std::string> Files;       // path -> content
  std::set<std::string> LockedFiles;              // exist, but ReadFile throws EFOpenError
  std::set<std::string> SpecialFiles;             // exist as pipes or devices: ReadFile gives nullopt
  std::map<std::string, int> FileReads;           // path -> ReadFile calls, failed ones included
  std::map<std::string, int> FileHeadReads;       // path -> ReadFileHead calls
  std::set<std::string> Directories;
  std::string SavedFolder = "C:\\Users\\max\\AppData\\Local\\KALDO\\Saved";  // "" : none located
  bool FailReplace = false;  // ReplaceFile fails (a full disk) and changes nothing
  std::string CurrentDir = "C:\\Work";
  std::string OwnExePath = "C:\\Apps\\Marrowgate.exe";
  std::vector<std::string> Arguments;  // UTF-8, index 0 first; GetArguments gives their ANSI form
  std::vector<std::string> CommandTokens;  // UTF-8
  std::set<std::string> Utf8Variables;  // names last set through SetEnvUtf8
  char DecimalSeparator = '.';
  // Registry: key path (without leading backslash, any case) -> value name (any case) -> value.
  std::map<std::string, std::map<std::string, FakeRegValue>> Registry;
  std::vector<std::string> OpenedRegistryKeys;  // as given to OpenUserRegistry
  std::map<std::string, FakeHttpReply> HttpReplies;  // url -> reply; absent: transport error
  std::vector<FakeHttpRequest> HttpRequests;
  int HttpClientsCreated = 0;
  uint32_t StartResult = 0;
  std::vector<FakeStart> Starts;
  std::map<uint32_t, std::string> ErrorTexts;
  std::vector<std::string> DebugLines;
  std::vector<std::pair<std::string, std::string>> ErrorBoxes;  // caption, message
  std::vector<std::string> Warnings;                            // handed out by TakeWarnings
  // The best-fit look-alikes of AnsiView: a UTF-8 character -> its replacement. Characters not listed
  // stay as they are (AnsiView keeps the text in UTF-8, so the code page does not show).
  std::map<std::string, std::string> BestFit;

  std::optional<std::string> GetEnv(const std::string& name) override;
  bool SetEnv(const std::string& name, const std::string& value) override;
  bool UnsetEnv(const std::string& name) override;
  bool SetEnvUtf8(const std::string& name, const std::string& value) override;
  std::string ExpandEnvStrings(const std::string& text) override;
  std::optional<std::string> GetStartupEnv(const std::string& name) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  std::string ReadFileHead(const std::string& path, size_t maxBytes) override;
  bool IsSameFile(const std::string& a, const std::string& b) override;
  std::string SavedCopiesFolder() override { return SavedFolder; }
  bool ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) override;
  std::vector<std::string> ListFiles(const std::string& folder) override;
  bool RemoveFile(const std::string& path) override;
  std::string GetCurrentDir() override;
  std::string GetOwnExePath() override;
  std::string AnsiUpperCase(const std::string& text) override;
  char UserDecimalSeparator() override { return DecimalSeparator; }
  std::string Utf8ToAnsi(const std::string& utf8) override;
  // The POSIX rule: well-formed UTF-8 passes, other bytes are Latin-1.
  std::string AnsiToUtf8(const std::string& ansi) override { return BytesToUtf8(ansi); }
  std::string AnsiView(const std::string& utf8) override;
  std::vector<std::string> GetArguments() override;
  std::vector<std::string> GetArgumentsUtf8() override;
  std::vector<std::string> GetCommandTokensUtf8() override;
  std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key) override;
  std::unique_ptr<THttpClient> CreateHttpClient() override;
  uint32_t StartProcess(const std::string& targetPath, const std::string& argumentString,
                        const std::vector<std::string>& args, const std::string& targetFolder) override;
  std::string SystemErrorText(uint32_t code) override;
  void DebugOutput(const std::string& line) override;
  void ShowErrorBox(const std::string& caption, const std::string& message) override;
  std::vector<std::string> TakeWarnings() override;
  void AddWarning(const std::string& line) override { Warnings.push_back(line); }
};

}  // namespace kaldo
