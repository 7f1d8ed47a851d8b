// The Windows backend against the real system (run under Wine on the build machines). Every file,
// variable and registry key a test makes is its own and removed again.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/platform.h"
#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {
namespace {

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The probe's report: for each name, its values in the order written.
using TReport = std::map<std::string, std::vector<std::string>>;
TReport ParseReport(const std::string& text) {
  TReport report;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)].push_back(line.substr(eq + 1));
  }
  return report;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    static int counter = 0;
    // Process ids repeat quickly under Wine; the clock keeps a folder left by an earlier run apart.
    dir_ = std::string(temp) + "kaldo_test_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(GetTickCount64()) + "_" + std::to_string(++counter);
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
    char cwd[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    savedCwd_ = cwd;
    platform_ = CreateSystemPlatform(0, nullptr);
  }

  void TearDown() override {
    SetCurrentDirectoryA(savedCwd_.c_str());
    for (const std::string& name : variables_) SetEnvironmentVariableA(name.c_str(), nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  void WriteText(const std::string& name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
  }

  // Sets a variable through the platform and removes it after the test.
  void SetVariable(const std::string& name, const std::string& value) {
    variables_.push_back(name);
    ASSERT_TRUE(platform_->SetEnv(name, value)) << name;
  }

  // The report of a probe that was started without waiting; the probe renames it into place when done.
  std::string AwaitProbe(const std::string& name) {
    for (int i = 0; i < 400; ++i) {
      if (platform_->FileExists(Path(name))) return ReadWhole(Path(name));
      Sleep(50);
    }
    ADD_FAILURE() << "the probe wrote no " << name;
    return std::string();
  }

  std::string ProbePath() const {
    std::string own = platform_->GetOwnExePath();
    return own.substr(0, own.rfind('\\') + 1) + "win32_probe.exe";
  }

  std::string dir_;
  std::string savedCwd_;
  std::vector<std::string> variables_;
  std::unique_ptr<TPlatform> platform_;
};

TEST_F(Win32PlatformTest, EnvironmentGetSetExpand) {
  const std::string longValue(5000, 'x');  // longer than any first buffer
  SetVariable("KALDO_T_A", "alpha");
  SetVariable("KALDO_T_EMPTY", "");
  SetVariable("KALDO_T_LONG", longValue);
  SetVariable("KALDO_T_NESTED", "%KALDO_T_A%-%KALDO_T_UNSET%");

  EXPECT_EQ(platform_->GetEnv("kaldo_t_a"), "alpha");
  EXPECT_EQ(platform_->GetEnv("KALDO_T_EMPTY"), "") << "set to empty text is not unset";
  EXPECT_EQ(platform_->GetEnv("KALDO_T_UNSET"), std::nullopt);
  EXPECT_EQ(platform_->GetEnv("KALDO_T_LONG"), longValue);
  EXPECT_EQ(platform_->GetEnv("KALDO_T_NESTED"), "%KALDO_T_A%-%KALDO_T_UNSET%") << "GetEnv does not expand";

  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"", ""},
      {"%KALDO_T_A%\\x", "alpha\\x"},
      {"%KALDO_T_UNSET% 100% %", "%KALDO_T_UNSET% 100% %"},
      {"%KALDO_T_NESTED%", "%KALDO_T_A%-%KALDO_T_UNSET%"},  // one level only
      {"[%KALDO_T_LONG%]", "[" + longValue + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(platform_->ExpandEnvStrings(c.text), c.want);
  }
}

TEST_F(Win32PlatformTest, StartupEnvironmentIsTheSnapshotAtCreation) {
  variables_ = {"KALDO_T_STARTUP", "KALDO_T_EQUALS", "KALDO_T_LATE"};
  SetEnvironmentVariableA("KALDO_T_STARTUP", "before");
  SetEnvironmentVariableA("KALDO_T_EQUALS", "a=b");
  auto platform = CreateSystemPlatform(0, nullptr);
  platform->SetEnv("KALDO_T_STARTUP", "after");
  platform->SetEnv("KALDO_T_LATE", "late");

  EXPECT_EQ(platform->GetStartupEnv("kaldo_t_startup"), "before");
  EXPECT_EQ(platform->GetStartupEnv("KALDO_T_EQUALS"), "a=b");
  EXPECT_EQ(platform->GetStartupEnv("KALDO_T_LATE"), std::nullopt);
  EXPECT_EQ(platform->GetEnv("KALDO_T_STARTUP"), "after");
  EXPECT_EQ(platform->GetStartupEnv("PATH"), platform->GetEnv("PATH"));
}

// Saved copies live under the start-up environment's LOCALAPPDATA; the replace makes the folders it needs,
// puts the new content in whole, leaves no temporary file, and refuses names that leave the folder.
TEST_F(Win32PlatformTest, SavedCopiesFolderAndReplaceFile) {
  variables_ = {"LOCALAPPDATA"};
  const std::string oldLocal = platform_->GetStartupEnv("LOCALAPPDATA").value_or("");
  SetEnvironmentVariableA("LOCALAPPDATA", Path("Local").c_str());
  auto platform = CreateSystemPlatform(0, nullptr);
  platform->SetEnv("LOCALAPPDATA", "C:\\elsewhere");  // after the start: does not count
  EXPECT_EQ(platform->SavedCopiesFolder(), Path("Local\\KALDO\\Saved"));
  SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
  EXPECT_EQ(CreateSystemPlatform(0, nullptr)->SavedCopiesFolder(), "");
  if (!oldLocal.empty()) SetEnvironmentVariableA("LOCALAPPDATA", oldLocal.c_str());

  const std::string folder = Path("Local\\KALDO\\Saved");
  EXPECT_TRUE(platform->ReplaceFile(folder, "a.copy", "one"));
  EXPECT_TRUE(platform->ReplaceFile(folder, "a.copy", "two, longer"));
  EXPECT_EQ(ReadWhole(folder + "\\a.copy"), "two, longer");
  EXPECT_EQ(platform->ListFiles(folder), std::vector<std::string>{"a.copy"});
  EXPECT_FALSE(platform->ReplaceFile(folder, "..\\escape.copy", "x"));
  WriteText("plain", "x");
  EXPECT_FALSE(platform->ReplaceFile(Path("plain"), "a.copy", "x"));
  EXPECT_TRUE(platform->RemoveFile(folder + "\\a.copy"));
  EXPECT_TRUE(platform->RemoveFile(folder + "\\a.copy"));
  EXPECT_TRUE(platform->ListFiles(folder).empty());
}

TEST_F(Win32PlatformTest, FileAndDirectoryExistence) {
  WriteText("a.txt", "x");
  ASSERT_TRUE(CreateDirectoryA(Path("sub.exe").c_str(), nullptr));
  struct Case {
    std::string path;
    bool file, directory;
  };
  const Case cases[] = {
      {Path("a.txt"), true, false},
      {Path("A.TXT"), true, false},
      {Path("sub.exe"), false, true},
      {Path("missing.txt"), false, false},
      {Path("a.txt\\x"), false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform_->FileExists(c.path), c.file);
    EXPECT_EQ(platform_->DirectoryExists(c.path), c.directory);
  }
}

TEST_F(Win32PlatformTest, ReadFileSharesWithReaders) {
  std::string content(200000, '\0');  // more than one read, NULs and high bytes kept
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteText("data.bin", content);
  HANDLE reader = CreateFileA(Path("data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform_->ReadFile(Path("data.bin")), content);
  CloseHandle(reader);
  WriteText("empty.ini", "");
  EXPECT_EQ(platform_->ReadFile(Path("empty.ini")), "");
}

TEST_F(Win32PlatformTest, ReadFileHeadAndUnsetEnv) {
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteText("prog.exe", content);
  ASSERT_TRUE(CreateDirectoryA(Path("folder").c_str(), nullptr));
  // A pipe whose server never writes: a read of it would wait for ever.
  const std::string pipeName = "\\\\.\\pipe\\kaldo-head-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // A writer holding the file open does not keep a look at it from succeeding.
  HANDLE writer = CreateFileA(Path("prog.exe").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  struct Case {
    std::string path;
    size_t max;
    std::string want;
  } cases[] = {
      {Path("prog.exe"), 4096, content.substr(0, 4096)},
      {Path("prog.exe"), 20000, content},
      {Path("folder"), 4096, ""},
      {Path("missing.exe"), 4096, ""},
      {"\\\\.\\pipe\\kaldo-none", 4096, ""},
      {pipeName, 4096, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform_->ReadFileHead(c.path, c.max), c.want);
  }
  CloseHandle(writer);
  CloseHandle(server);

  SetVariable("KALDO_T_GONE", "x");
  EXPECT_TRUE(platform_->UnsetEnv("KALDO_T_GONE"));
  EXPECT_EQ(platform_->GetEnv("KALDO_T_GONE"), std::nullopt);
  EXPECT_TRUE(platform_->UnsetEnv("KALDO_T_GONE"));
}

TEST_F(Win32PlatformTest, ReadFileErrorsNameFullPathAndSystemText) {
  WriteText("locked.ini", "[INIT]\r\n");
  // Another handle holds the file open for writing; sharing reads does not make it readable for us.
  HANDLE writer = CreateFileA(Path("locked.ini").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));

  struct Case {
    std::string path, fullPath;
    DWORD error;
  };
  const Case cases[] = {
      {"locked.ini", Path("locked.ini"), ERROR_SHARING_VIOLATION},  // relative: the message has it in full
      {Path("missing.ini"), Path("missing.ini"), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      platform_->ReadFile(c.path);
      ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
      const std::string reason = WithoutLineEnd(platform_->SystemErrorText(c.error));
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(e.Message(), FormatText(texts::kFileOpenError, {c.fullPath, reason}));
      EXPECT_TRUE(
          StartsWithIgnoringAsciiCase(e.Message(), "Datei " + c.fullPath + " kann nicht ge\xF6""ffnet werden. "));
    }
  }
  CloseHandle(writer);
  EXPECT_EQ(platform_->ReadFile("locked.ini"), "[INIT]\r\n") << "readable once the writer is gone";
}

// Only a file on disk of at most 16 MiB is read; a folder, a device, a pipe whose server never writes and a
// larger file read as missing, at once.
TEST_F(Win32PlatformTest, ReadFileTakesOnlyDiskFilesUpTo16MiB) {
  const size_t limit = size_t{16} << 20;
  ASSERT_TRUE(CreateDirectoryA(Path("folder.ini").c_str(), nullptr));
  for (const auto& [name, size] : {std::pair<const char*, size_t>{"at.ini", limit}, {"over.ini", limit + 1}}) {
    HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
  }
  const std::string pipeName = "\\\\.\\pipe\\kaldo-read-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct Case {
    std::string path;
    std::optional<size_t> size;  // nullopt: reads as missing
  } cases[] = {
      {Path("at.ini"), limit}, {Path("over.ini"), std::nullopt}, {Path("folder.ini"), std::nullopt},
      {"NUL", std::nullopt},   {pipeName, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> content = platform_->ReadFile(c.path);
    EXPECT_EQ(content ? std::optional<size_t>(content->size()) : std::nullopt, c.size);
  }
  CloseHandle(server);
}

TEST_F(Win32PlatformTest, IsSameFileComparesIdentityNotSpelling) {
  WriteText("one.txt", "1");
  WriteText("two.txt", "1");
  ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  const std::string one = Path("one.txt");
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {one, one, true},
      {one, platform_->AnsiUpperCase(one), true},
      {one, dir_ + "\\sub\\..\\.\\one.txt", true},
      {one, "one.txt", true},
      {one, dir_ + "/one.txt", true},
      {one, Path("two.txt"), false},
      {one, Path("missing.txt"), false},
      {Path("missing.txt"), Path("missing.txt"), false},
      {Path("sub"), Path("sub"), false},  // a folder is not a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(platform_->IsSameFile(c.a, c.b), c.want);
  }
}

TEST_F(Win32PlatformTest, CurrentDirectoryOwnPathAndUpperCase) {
  ASSERT_TRUE(SetCurrentDirectoryA(Path("").c_str()));  // given with a trailing backslash
  EXPECT_EQ(platform_->GetCurrentDir(), dir_);

  const std::string own = platform_->GetOwnExePath();
  EXPECT_TRUE(SameTextAscii(own.substr(own.rfind('\\') + 1), "platform_tests.exe")) << own;
  EXPECT_TRUE(platform_->FileExists(own));

  EXPECT_EQ(platform_->AnsiUpperCase("abc Xyz 1-"), "ABC XYZ 1-");
  EXPECT_EQ(platform_->AnsiUpperCase(""), "");
  if (GetACP() == 1252) {
    EXPECT_EQ(platform_->AnsiUpperCase("\xE4\xF6\xFC\xDF"), "\xC4\xD6\xDC\xDF");
  }
}

TEST_F(Win32PlatformTest, SystemErrorText) {
  const std::string text = platform_->SystemErrorText(ERROR_DIRECTORY);  // 267
  EXPECT_GT(text.size(), 2u);
  EXPECT_EQ(text.back(), '\n') << "the line end is kept";
  EXPECT_EQ(platform_->SystemErrorText(0x2000FFFF), "");
}

TEST_F(Win32PlatformTest, StartProcessRunsExactlyThatFileInItsFolder) {
  const std::string probe = ProbePath();
  ASSERT_TRUE(platform_->FileExists(probe)) << probe;
  const std::string workDir = Path("work dir");
  ASSERT_TRUE(CreateDirectoryA(workDir.c_str(), nullptr));
  SetVariable("KALDO_PROBE_OUT", Path("probe.txt"));
  SetVariable("KALDO_PROBE_VALUE", "inherited");

  ASSERT_EQ(platform_->StartProcess(probe, "a \"b c\" ", {}, workDir), 0u);
  const TReport report = ParseReport(AwaitProbe("probe.txt"));
  EXPECT_EQ(report.at("cwd"), std::vector<std::string>{workDir});
  EXPECT_EQ(report.at("value"), std::vector<std::string>{"inherited"});
  EXPECT_EQ(report.at("wide command line"), std::vector<std::string>{"\"" + probe + "\" a \"b c\" "});
  EXPECT_EQ(report.at("arg"), (std::vector<std::string>{probe, "a", "b c"}));
  EXPECT_EQ(report.at("token"), (std::vector<std::string>{probe, "a", "b c"}));
}

// What the command line hands over reaches the started program through the wide API, whatever the ANSI
// code page holds; the ANSI reading of the same variable is what configuration macros see.
TEST_F(Win32PlatformTest, StartProcessAndSetEnvUtf8LoseNoCharacter) {
  const std::string probe = ProbePath();
  SetVariable("KALDO_PROBE_OUT", Path("wide.txt"));
  variables_.push_back("KALDO_PROBE_VALUE");
  ASSERT_TRUE(platform_->SetEnvUtf8("KALDO_PROBE_VALUE", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"));
  const std::string arguments =
      "caf\xC3\xA9 \xD0\x9A\xD0\xB8\xD1\x80 \"\" emoji\xF0\x9F\x98\x80 \"x\ty\" \"\xE4\xB8\xAD \xE6\x96\x87\" ";
  ASSERT_EQ(platform_->StartProcess(probe, arguments, {}, dir_), 0u);
  const TReport report = ParseReport(AwaitProbe("wide.txt"));
  EXPECT_EQ(report.at("wide command line"), std::vector<std::string>{"\"" + probe + "\" " + arguments});
  EXPECT_EQ(report.at("utf8 arg"), (std::vector<std::string>{probe, "caf\xC3\xA9", "\xD0\x9A\xD0\xB8\xD1\x80", "",
                                                              "emoji\xF0\x9F\x98\x80", "x\ty",
                                                              "\xE4\xB8\xAD \xE6\x96\x87"}));
  EXPECT_EQ(report.at("wide value"),
            std::vector<std::string>{"caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"});
  if (GetACP() == 1252) {
    EXPECT_TRUE(StartsWithIgnoringAsciiCase(report.at("value").at(0), "caf\xE9 ??")) << report.at("value").at(0);
    EXPECT_TRUE(StartsWithIgnoringAsciiCase(platform_->GetEnv("KALDO_PROBE_VALUE").value_or(""), "caf\xE9 ??"));
  }
}

TEST_F(Win32PlatformTest, StartProcessErrors) {
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  const std::string probe = ProbePath();
  struct Case {
    std::string target, folder;
    uint32_t want;
  };
  const Case cases[] = {
      {Path("missing.exe"), dir_, ERROR_FILE_NOT_FOUND},
      {Path("nofolder\\missing.exe"), dir_, ERROR_PATH_NOT_FOUND},
      // No search path: a bare name means the file in the current folder, which has no cmd.exe.
      {"cmd.exe", dir_, ERROR_FILE_NOT_FOUND},
      // No ".exe" added either.
      {probe.substr(0, probe.size() - 4), dir_, ERROR_FILE_NOT_FOUND},
      {probe, Path("nofolder"), ERROR_DIRECTORY},
      {probe, "", ERROR_DIRECTORY},  // an empty folder is passed on as it is
      // A batch file is started through the command interpreter, which would start and only complain.
      {Path("missing.cmd"), dir_, ERROR_FILE_NOT_FOUND},
      {Path("nofolder\\missing.bat"), dir_, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " in [" + c.folder + "]");
    EXPECT_EQ(platform_->StartProcess(c.target, "\"" + c.target + "\" ", {}, c.folder), c.want);
  }
}

// Arguments and pre-pass tokens come from the wide command line, converted without best fit: look-alikes
// of quotes and backslashes turn into "?" and neither group nor escape anything.
TEST_F(Win32PlatformTest, ArgumentsAndTokensFromWideCommandLine) {
  const std::string probe = ProbePath();
  SetVariable("KALDO_PROBE_OUT", Path("args.txt"));
  std::wstring line;
  for (char c : "\"" + probe + "\"") line += static_cast<unsigned char>(c);  // ASCII build path
  line += L" a\uFF02b c \uFF02d e\uFF02 \"\" x\uFF3C\"y z\" \"f g\" \u00E4";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  WaitForSingleObject(process.hProcess, 20000);
  DWORD exitCode = 99;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(exitCode, 0u);

  const TReport report = ParseReport(ReadWhole(Path("args.txt")));
  // The ANSI view: look-alikes become "?", and "" alone is an empty argument.
  std::vector<std::string> want = {probe, "a?b", "c", "?d", "e?", "", "x?y z", "f g"};
  if (GetACP() == 1252) want.push_back("\xE4");
  EXPECT_EQ(report.at("arg"), want);
  // The same arguments at the same places, every character kept.
  const std::string quote = "\xEF\xBC\x82", backslash = "\xEF\xBC\xBC";
  EXPECT_EQ(report.at("utf8 arg"), (std::vector<std::string>{probe, "a" + quote + "b", "c", quote + "d", "e" + quote,
                                                              "", "x" + backslash + "y z", "f g", "\xC3\xA4"}));
  // The walker's own rules: "" alone is no token, a quote ends an unquoted token and is dropped.
  EXPECT_EQ(report.at("token"), (std::vector<std::string>{probe, "a" + quote + "b", "c", quote + "d", "e" + quote,
                                                           "x" + backslash, "y", "z", "f g", "\xC3\xA4"}));
}

// Text from the command line shown among 8-bit text, set in the environment, and the system's ANSI
// upper-casing done without USER32.
TEST_F(Win32PlatformTest, TextForms) {
  if (GetACP() == 1252) {
    struct Case {
      std::string utf8, ansi;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},
        {"\xEF\xBC\x82x\xEF\xBC\xBC", "?x?"},  // no look-alikes: a fullwidth quote is no quote
        {"\xE4\xB8\xAD", "?"},
        {"caf\xE9", "caf\xE9"},  // not UTF-8: already ANSI
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.utf8);
      EXPECT_EQ(platform_->Utf8ToAnsi(c.utf8), c.ansi);
    }
  }

  variables_.insert(variables_.end(), {"KALDO_T_U", "KALDO_T_ANSI", "KALDO_T_\xC3\x84"});
  EXPECT_TRUE(platform_->SetEnvUtf8("KALDO_T_U", "\xE4\xB8\xAD\xF0\x9F\x98\x80"));
  EXPECT_TRUE(platform_->SetEnvUtf8("KALDO_T_ANSI", "caf\xE9"));
  EXPECT_TRUE(platform_->SetEnvUtf8("KALDO_T_\xC3\x84", "name"));
  EXPECT_FALSE(platform_->SetEnvUtf8("", "x"));
  wchar_t buffer[64] = {};
  EXPECT_EQ(GetEnvironmentVariableW(L"KALDO_T_U", buffer, 64), 3u);
  EXPECT_EQ(std::wstring(buffer), L"\u4E2D\U0001F600");
  EXPECT_EQ(GetEnvironmentVariableW(L"KALDO_T_ANSI", buffer, 64), 4u);
  std::wstring ansiWide(4, L'\0');
  MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, ansiWide.data(), 4);
  EXPECT_EQ(std::wstring(buffer), ansiWide) << "text that is not UTF-8 is taken as ANSI text";
  EXPECT_EQ(GetEnvironmentVariableW(L"KALDO_T_\u00C4", buffer, 64), 4u);

  // The reference is USER32's own function, loaded here only: the launcher must not import it.
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  ASSERT_NE(user32, nullptr);
  using TCharUpperBuffA = DWORD(WINAPI*)(LPSTR, DWORD);
  const auto charUpperBuffA =
      reinterpret_cast<TCharUpperBuffA>(reinterpret_cast<void*>(GetProcAddress(user32, "CharUpperBuffA")));
  ASSERT_NE(charUpperBuffA, nullptr);
  auto systemUpper = [&](std::string text) {
    if (!text.empty()) charUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
  };
  // Every character of one byte, alone and together. (A lead byte of a double-byte code page is no
  // character on its own: what becomes of a broken sequence is left open.)
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (IsDBCSLeadByte(static_cast<BYTE>(b))) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(platform_->AnsiUpperCase(one), systemUpper(one)) << "byte " << b;
    all += one;
  }
  EXPECT_EQ(platform_->AnsiUpperCase(all), systemUpper(all));
  // Letters of many scripts in whatever the code page makes of them: double-byte characters where it
  // has them (fullwidth letters in East Asian code pages), "?" where it has none.
  const std::wstring letters = L"a\u00E4\u00FF\u00B5\u0131i\u0430\u03B1\uFF41\uFF5A\u4E2D\u00DF z";
  char ansi[64] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, letters.c_str(), static_cast<int>(letters.size()), ansi,
                                    sizeof ansi, nullptr, nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(platform_->AnsiUpperCase(std::string(ansi, n)), systemUpper(std::string(ansi, n)));
}

class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = "Software\\KaldoTest\\" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
    HKEY key = nullptr, sub = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [](HKEY k, const char* name, DWORD type, const void* data, size_t size) {
      ASSERT_EQ(RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
                ERROR_SUCCESS);
    };
    const DWORD number = 7;
    set(key, "Plain", REG_SZ, "hello", 6);
    set(key, "Expand", REG_EXPAND_SZ, "%SystemRoot%\\x", 15);
    set(key, "Empty", REG_SZ, "", 1);
    set(key, "Embedded", REG_SZ, "ab\0cd", 6);
    set(key, "Number", REG_DWORD, &number, sizeof number);
    set(key, "Binary", REG_BINARY, "ab", 2);
    set(key, "Multi", REG_MULTI_SZ, "a\0b\0", 5);
    ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    set(sub, "Inner", REG_SZ, "inside", 7);
    RegCloseKey(sub);
    RegCloseKey(key);
    platform_ = CreateSystemPlatform(0, nullptr);
  }

  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\KaldoTest");  // only when no other run left a key in it
  }

  bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  std::string key_;
  std::unique_ptr<TPlatform> platform_;
};

TEST_F(Win32RegistryTest, ReadString) {
  auto reg = platform_->OpenUserRegistry("\\" + key_);
  struct Case {
    std::string section, name;
    std::optional<std::string> want;
    bool typeError = false;
  };
  const Case cases[] = {
      {"", "Plain", "hello"},
      {"", "PLAIN", "hello"},
      {"", "Expand", "%SystemRoot%\\x"},  // not expanded
      {"", "Empty", ""},
      {"", "Embedded", "ab"},
      {"", "Missing", std::nullopt},
      {"Sub", "Inner", "inside"},
      {"sub", "Plain", std::nullopt},
      {"NoSuch", "Plain", std::nullopt},
      {"\\" + key_ + "\\Sub", "Inner", "inside"},
      {"\\" + key_, "Plain", "hello"},
      {"\\NoSuch\\Key", "Plain", std::nullopt},
      {"", "Number", std::nullopt, true},
      {"", "Binary", std::nullopt, true},
      {"", "Multi", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.name);
    if (c.typeError) {
      try {
        reg->ReadString(c.section, c.name);
        ADD_FAILURE() << "no exception";
      } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), FormatText(texts::kRegInvalidType, {c.name}));
      }
    } else {
      EXPECT_EQ(reg->ReadString(c.section, c.name), c.want);
    }
  }
  EXPECT_FALSE(KeyExists(key_ + "\\NoSuch")) << "a section is only opened, never created";
}

TEST_F(Win32RegistryTest, MissingKeyReadsAsEmptyAndIsNeverCreated) {
  const std::string missing = key_ + "\\New\\Deeper";
  ASSERT_FALSE(KeyExists(key_ + "\\New"));
  for (const std::string& path : {missing, "\\" + missing}) {  // with and without a leading backslash
    SCOPED_TRACE(path);
    auto reg = platform_->OpenUserRegistry(path);
    EXPECT_EQ(reg->ReadString("", "Plain"), std::nullopt);
    EXPECT_EQ(reg->ReadString("Sub", "Inner"), std::nullopt);
    EXPECT_EQ(reg->ReadString("\\" + key_, "Plain"), "hello");
  }
  EXPECT_FALSE(KeyExists(key_ + "\\New"));
}

}  // namespace
}  // namespace kaldo
