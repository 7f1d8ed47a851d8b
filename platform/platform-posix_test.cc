#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "platform/posix_testing.h"
#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {
namespace {

namespace fs = std::filesystem;

// Puts an environment variable back as it was.
class TEnvRestore {
 public:
  explicit TEnvRestore(std::string name) : name_(std::move(name)) {
    if (const char* v = getenv(name_.c_str())) old_ = v;
  }
  ~TEnvRestore() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder as the current folder; the old one and the tree are restored and removed afterwards.
class PosixPlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kaldo-posix-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern).string();
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

  void Write(const std::string& rel, const std::string& content, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << content;
    fs::permissions(Path(rel), mode);
  }

  std::unique_ptr<TPlatform> Make(std::vector<std::string> args = {"Marrowgate"}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return CreateSystemPlatform(static_cast<int>(args.size()), argv.data());
  }

  std::string dir_;
  fs::path oldCwd_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PosixPlatformTest, EnvironmentAndExpansion) {
  TEnvRestore r1("KALDO_T_A"), r2("KALDO_T_EMPTY"), r3("KALDO_T_UNSET");
  auto p = Make();
  unsetenv("KALDO_T_UNSET");
  EXPECT_TRUE(p->SetEnv("KALDO_T_A", "alpha"));
  EXPECT_TRUE(p->SetEnv("KALDO_T_EMPTY", ""));
  EXPECT_EQ(p->GetEnv("KALDO_T_A"), "alpha");
  EXPECT_EQ(p->GetEnv("KALDO_T_EMPTY"), "");
  EXPECT_EQ(p->GetEnv("KALDO_T_UNSET"), std::nullopt);
  EXPECT_FALSE(p->SetEnv("", "x"));
  EXPECT_FALSE(p->SetEnv("KALDO_T_A=B", "x"));
  EXPECT_EQ(p->GetEnv("KALDO_T_A"), "alpha");

  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"%KALDO_T_A%\\x", "alpha\\x"},
      {"<%KALDO_T_EMPTY%>", "<>"},
      {"%KALDO_T_UNSET%", "%KALDO_T_UNSET%"},
      {"%KALDO_T_UNSET%KALDO_T_A%", "%KALDO_T_UNSETalpha"},  // the closing % opens the next reference
      {"%KALDO_T_A%%KALDO_T_A%", "alphaalpha"},
      {"100%% %KALDO_T_A", "100%% %KALDO_T_A"},
      {"no references", "no references"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(p->ExpandEnvStrings(c.text), c.want);
  }
}

TEST_F(PosixPlatformTest, StartupEnvironmentIsASnapshot) {
  TEnvRestore r1("KALDO_T_BEFORE"), r2("KALDO_T_AFTER");
  setenv("KALDO_T_BEFORE", "start", 1);
  unsetenv("KALDO_T_AFTER");
  auto p = Make();
  p->SetEnv("KALDO_T_BEFORE", "changed");
  p->SetEnv("KALDO_T_AFTER", "new");
  EXPECT_EQ(p->GetStartupEnv("KALDO_T_BEFORE"), "start");
  EXPECT_EQ(p->GetStartupEnv("KALDO_T_AFTER"), std::nullopt);
  EXPECT_EQ(p->GetEnv("KALDO_T_BEFORE"), "changed");
}

TEST_F(PosixPlatformTest, FilesTakeBackslashPaths) {
  Write("sub/data.ini", std::string("a\0b\n", 4));
  fs::create_directories(Path("folder"));
  auto p = Make();
  EXPECT_TRUE(p->FileExists("sub\\data.ini"));
  EXPECT_TRUE(p->FileExists(Path("sub/data.ini")));
  EXPECT_FALSE(p->FileExists("folder"));
  EXPECT_FALSE(p->FileExists("sub\\missing.ini"));
  EXPECT_TRUE(p->DirectoryExists("folder"));
  EXPECT_FALSE(p->DirectoryExists("sub\\data.ini"));
  EXPECT_EQ(p->ReadFile("sub\\data.ini"), std::string("a\0b\n", 4));
  Write("sub/empty.ini", "");
  EXPECT_EQ(p->ReadFile("sub\\empty.ini"), "");
}

TEST_F(PosixPlatformTest, ReadFileErrorsNameThePathAndTheCause) {
  fs::create_directories(Path("folder"));
  Write("locked.ini", "x", fs::perms::none);
  auto p = Make();
  struct Case {
    std::string path, want;
  };
  std::vector<Case> cases = {
      {"missing.ini", FormatText(texts::kFileOpenError, {Path("missing.ini"), strerror(ENOENT)})},
  };
  if (geteuid() != 0)  // root reads a file of mode 000 all the same
    cases.push_back({"locked.ini", FormatText(texts::kFileOpenError, {Path("locked.ini"), strerror(EACCES)})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      p->ReadFile(c.path);
      ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a file of mode 000 stays readable";
}

// Only a regular file of at most 16 MiB is read; anything else reads as missing, at once. A FIFO without
// a writer would keep an open or a read waiting forever, /dev/zero and /proc files never end (a /proc
// file's size says 0), and the many spellings of one big file are each refused on their own.
TEST_F(PosixPlatformTest, ReadFileTakesOnlyRegularFilesUpTo16MiB) {
  const size_t limit = size_t{16} << 20;
  fs::create_directories(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Path("zero"));
  for (const auto& [name, size] : {std::pair<const char*, size_t>{"at.ini", limit}, {"over.ini", limit + 1}}) {
    Write(name, "");
    fs::resize_file(Path(name), size);  // sparse: costs no disk
  }
  auto p = Make();
  struct Case {
    std::string path;
    std::optional<size_t> size;  // nullopt: reads as missing
  };
  const Case cases[] = {
      {"at.ini", limit},        {"over.ini", std::nullopt}, {"folder", std::nullopt}, {"fifo", std::nullopt},
      {"zero", std::nullopt},   {"/proc/self/pagemap", std::nullopt},
      {".//over.ini", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> content = p->ReadFile(c.path);
    EXPECT_EQ(content ? std::optional<size_t>(content->size()) : std::nullopt, c.size);
  }
}

TEST_F(PosixPlatformTest, SameFileHoweverWritten) {
  Write("a/file.ini", "1");
  Write("b/file.ini", "1");
  fs::create_symlink(Path("a/file.ini"), Path("link.ini"));
  auto p = Make();
  EXPECT_TRUE(p->IsSameFile(Path("a/file.ini"), "a\\..\\a\\.\\file.ini"));
  EXPECT_TRUE(p->IsSameFile("link.ini", "a/file.ini"));
  EXPECT_FALSE(p->IsSameFile("a/file.ini", "b/file.ini"));
  EXPECT_FALSE(p->IsSameFile("a/missing.ini", "a/missing.ini"));
}

TEST_F(PosixPlatformTest, CurrentDirAndText) {
  auto p = Make();
  EXPECT_EQ(p->GetCurrentDir(), dir_);
  EXPECT_EQ(p->AnsiUpperCase("abc xyz \xC3\xA4\xC3\xB6"), "ABC XYZ \xC3\xA4\xC3\xB6");  // UTF-8 left whole
}

TEST_F(PosixPlatformTest, ArgumentsAreArgv) {
  auto p = Make({"./Marrowgate", "/SET", "a b", "", "caf\xC3\xA9", "\xE9"});
  const std::vector<std::string> want = {"./Marrowgate", "/SET", "a b", "", "caf\xC3\xA9", "\xE9"};
  EXPECT_EQ(p->GetArguments(), want);
  EXPECT_EQ(p->GetArgumentsUtf8(), want);
  EXPECT_EQ(p->GetCommandTokensUtf8(), want);
  EXPECT_EQ(p->Utf8ToAnsi("caf\xC3\xA9 \xE9"), "caf\xC3\xA9 \xE9");
}

TEST_F(PosixPlatformTest, OwnPathFromArgv0) {
  Write("bin/real-stub", "#!/bin/sh\n", fs::perms(0755));
  fs::create_symlink("real-stub", Path("bin/Marrowgate"));
  Write("bin/plain", "not executable", fs::perms(0644));
  Write("other/plain", "#!/bin/sh\n", fs::perms(0755));
  TEnvRestore restorePath("PATH");
  setenv("PATH", (Path("nothing") + ":" + Path("bin") + ":" + Path("other")).c_str(), 1);
  struct Case {
    std::string argv0, want;
  };
  const Case cases[] = {
      {"bin/Marrowgate", Path("bin/Marrowgate")},  // the link keeps its name
      {"./bin/./Marrowgate", Path("bin/Marrowgate")},
      {"bin/../bin/Marrowgate", Path("bin/../bin/Marrowgate")},
      {"/opt/x/Marrowgate", "/opt/x/Marrowgate"},
      {"Marrowgate", Path("bin/Marrowgate")},  // from PATH
      {"plain", Path("other/plain")},           // the first executable one in PATH
      {"no-such-program", fs::read_symlink("/proc/self/exe").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    EXPECT_EQ(Make({c.argv0})->GetOwnExePath(), c.want);
  }
}

class StartProcessTest : public PosixPlatformTest {
 protected:
  void SetUp() override {
    PosixPlatformTest::SetUp();
    // Run by a link to the shell, so that the shell's own argv (as the kernel keeps it) shows what the
    // start passed: writes its folder, that argv and one inherited variable, then renames the result into
    // place so that a complete file shows that it has finished.
    Write("bin/report.sh",
          "out=\"$KALDO_T_OUT\"\n"
          "{ pwd; tr '\\0' '\\n' < /proc/$$/cmdline | sed 's/.*/[&]/'; printf '%s\\n' \"$KALDO_T_INHERITED\"; }"
          " > \"$out.part\"\n"
          "mv \"$out.part\" \"$out\"\n");
    fs::create_symlink("/bin/sh", Path("bin/sh-link"));
    fs::create_directories(Path("work/inner"));
  }

  // The report of the started script, after waiting for it and reaping the child.
  std::string WaitForReport() {
    const std::string out = Path("report.txt");
    for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status;
    while (waitpid(-1, &status, 0) > 0) {
    }
    return ReadAll(out);
  }
};

TEST_F(StartProcessTest, StartsInTheFolderWithArgvAndEnvironment) {
  TEnvRestore r1("KALDO_T_OUT"), r2("KALDO_T_INHERITED");
  auto p = Make();
  p->SetEnv("KALDO_T_OUT", Path("report.txt"));
  p->SetEnv("KALDO_T_INHERITED", "set by the launcher");
  // Relative, with backslashes: found from the launcher's folder although the child runs in "work/inner".
  ASSERT_EQ(p->StartProcess("bin\\sh-link", "ignored", {Path("bin/report.sh"), "a b", "", "q\"uote", "*"},
                            "work\\inner"),
            0u);
  EXPECT_EQ(WaitForReport(), Path("work/inner") + "\n[bin/sh-link]\n[" + Path("bin/report.sh") +
                                 "]\n[a b]\n[]\n[q\"uote]\n[*]\nset by the launcher\n");
}

TEST_F(StartProcessTest, EmptyFolderKeepsTheCurrentOne) {
  TEnvRestore r1("KALDO_T_OUT"), r2("KALDO_T_INHERITED");
  auto p = Make();
  p->SetEnv("KALDO_T_OUT", Path("report.txt"));
  p->SetEnv("KALDO_T_INHERITED", "");
  ASSERT_EQ(p->StartProcess(Path("bin/sh-link"), "", {Path("bin/report.sh")}, ""), 0u);
  EXPECT_EQ(WaitForReport(), dir_ + "\n[" + Path("bin/sh-link") + "]\n[" + Path("bin/report.sh") + "]\n\n");
}

TEST_F(StartProcessTest, ErrorsInWindowsNumbering) {
  Write("bin/data.txt", "text", fs::perms(0644));
  Write("bin/garbage", "this is no program\n", fs::perms(0755));
  auto p = Make();
  struct Case {
    std::string what, target, folder;
    uint32_t want;
  };
  const Case cases[] = {
      {"missing program", "bin\\missing", "work", 2},
      {"missing folder on the way", "nothing\\prog", "", 2},
      {"a file used as a folder", "bin\\data.txt\\prog", "", 3},
      {"not executable", "bin\\data.txt", "work", 5},  // execve refuses a file without x bit even for root
      {"a folder as program", "bin", "work", 5},
      {"executable, but no known format", "bin\\garbage", "work", 11},  // posix_spawn does not fall back to sh
      {"missing current folder", "bin\\sh-link", "no-such-folder", 267},
      {"a file as current folder", "bin\\sh-link", "bin\\data.txt", 267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p->StartProcess(c.target, "", {"x"}, c.folder), c.want);
  }
  EXPECT_FALSE(fs::exists(Path("report.txt")));
}

TEST_F(PosixPlatformTest, SystemErrorTexts) {
  auto p = Make();
  EXPECT_EQ(p->SystemErrorText(1000 + E2BIG), strerror(E2BIG));
  EXPECT_EQ(p->SystemErrorText(1000 + ELOOP), strerror(ELOOP));
  EXPECT_EQ(p->SystemErrorText(267), "The directory name is invalid.");
  EXPECT_EQ(p->SystemErrorText(2), "");  // the fixed start errors have their own texts
  EXPECT_EQ(p->SystemErrorText(1000 + 9999), "");
  EXPECT_EQ(p->SystemErrorText(12345678), "");
}

class RegistryTest : public PosixPlatformTest {
 protected:
  void SetUp() override {
    PosixPlatformTest::SetUp();
    home_.emplace("HOME");
    xdg_.emplace("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    xdg_.reset();
    home_.reset();
    PosixPlatformTest::TearDown();
  }
  static std::string Reg(const std::string& host) {
    return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\ORVANTEK\\PROXY]\n"
           "\"ProxyHost\"=\"" + host + "\"\n\"ProxyPort\"=dword:00001f90\n";
  }
  std::optional<TEnvRestore> home_, xdg_;
};

TEST_F(RegistryTest, ReadsTheFileUnderXdgConfigHomeOfTheStartupEnvironment) {
  Write("cfg/KALDO/registry.reg", Reg("xdg"));
  Write("other/KALDO/registry.reg", Reg("other"));
  setenv("XDG_CONFIG_HOME", Path("cfg").c_str(), 1);
  auto p = Make();
  p->SetEnv("XDG_CONFIG_HOME", Path("other"));  // too late: the start-up value counts
  auto reg = p->OpenUserRegistry("\\SOFTWARE\\ORVANTEK");
  EXPECT_EQ(reg->ReadString("PROXY", "ProxyHost"), "xdg");
  EXPECT_EQ(reg->ReadString("PROXY", "Missing"), std::nullopt);
  EXPECT_THROW(reg->ReadString("PROXY", "ProxyPort"), ERegistryException);

  // An opening after a change reads the file again; an opened reader keeps what it read.
  Write("cfg/KALDO/registry.reg", Reg("changed"));
  EXPECT_EQ(p->OpenUserRegistry("Software\\Orvantek\\Proxy")->ReadString("", "ProxyHost"), "changed");
  EXPECT_EQ(reg->ReadString("PROXY", "ProxyHost"), "xdg");
}

// Every {reg:...} macro opens a key; the file is parsed again only when it is another version of it.
TEST_F(RegistryTest, ParsedOncePerVersionOfTheFile) {
  setenv("XDG_CONFIG_HOME", Path("cfg").c_str(), 1);
  const std::string file = Path("cfg/KALDO/registry.reg");
  auto p = Make();
  auto host = [&] { return p->OpenUserRegistry("Software\\Orvantek\\Proxy")->ReadString("", "ProxyHost"); };
  Write("cfg/KALDO/registry.reg", Reg("aaaa"));
  const auto stamp = fs::last_write_time(file);
  EXPECT_EQ(host(), "aaaa");

  // Same file, same size, same time stamp: what was parsed stands, so the new text cannot show.
  Write("cfg/KALDO/registry.reg", Reg("bbbb"));
  fs::last_write_time(file, stamp);
  EXPECT_EQ(host(), "aaaa");
  // Each of time stamp, size and file shows a new version.
  fs::last_write_time(file, stamp + std::chrono::seconds(1));
  EXPECT_EQ(host(), "bbbb");
  Write("cfg/KALDO/registry.reg", Reg("ccccc"));
  fs::last_write_time(file, stamp + std::chrono::seconds(1));
  EXPECT_EQ(host(), "ccccc");
  Write("cfg/KALDO/new.reg", Reg("ddddd"));
  fs::last_write_time(Path("cfg/KALDO/new.reg"), stamp + std::chrono::seconds(1));
  fs::rename(Path("cfg/KALDO/new.reg"), file);
  EXPECT_EQ(host(), "ddddd");
  // Gone is gone at once, and so is a file that turned into a folder.
  fs::remove(file);
  EXPECT_EQ(host(), std::nullopt);
  fs::create_directories(file);
  EXPECT_EQ(host(), std::nullopt);
}

// A registry file that cannot be decoded reads as empty, and the platform says so once per version.
TEST_F(RegistryTest, UndecodableFileIsAWarning) {
  setenv("XDG_CONFIG_HOME", Path("cfg").c_str(), 1);
  auto p = Make();
  std::string utf16 = "\xFF\xFE";
  for (char c : Reg("utf16")) utf16 += std::string{c, '\0'};
  Write("cfg/KALDO/registry.reg", utf16);
  EXPECT_EQ(p->OpenUserRegistry("Software\\Orvantek\\Proxy")->ReadString("", "ProxyHost"), "utf16");
  EXPECT_EQ(p->TakeWarnings(), std::vector<std::string>{});

  Write("cfg/KALDO/registry.reg", utf16 + "x");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(p->OpenUserRegistry("Software\\Orvantek\\Proxy")->ReadString("", "ProxyHost"), std::nullopt);
  const std::vector<std::string> warnings = p->TakeWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(Path("cfg/KALDO/registry.reg")), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("odd"), std::string::npos) << warnings[0];
  EXPECT_EQ(p->TakeWarnings(), std::vector<std::string>{});
}

TEST_F(RegistryTest, DefaultsToDotConfigUnderHome) {
  Write("home/.config/KALDO/registry.reg", Reg("home"));
  setenv("HOME", Path("home").c_str(), 1);
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
  };
  const Case cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"relative (ignored)", "cfg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Make()->OpenUserRegistry("Software\\Orvantek")->ReadString("Proxy", "ProxyHost"), "home");
  }
}

TEST_F(RegistryTest, MissingFileIsEmptyUnreadableFileFails) {
  setenv("XDG_CONFIG_HOME", Path("cfg").c_str(), 1);
  auto p = Make();
  EXPECT_EQ(p->OpenUserRegistry("Software\\Orvantek")->ReadString("Proxy", "ProxyHost"), std::nullopt);
  EXPECT_FALSE(fs::exists(Path("cfg"))) << "the registry file is never written";

  Write("cfg/KALDO/registry.reg", Reg("x"), fs::perms::none);
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a file of mode 000 stays readable";
  try {
    p->OpenUserRegistry("Software\\Orvantek")->ReadString("Proxy", "ProxyHost");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.what(), FormatText(texts::kRegReadFailed, {"ProxyHost"}));
  }
}

// Whatever stands in the registry file's place, the launch goes on: a FIFO without a writer, a device
// that never ends, a folder or a file over 16 MiB reads as an empty registry, and the platform says so.
TEST_F(RegistryTest, AnythingButARegularFileReadsAsEmptyAndIsReported) {
  setenv("XDG_CONFIG_HOME", Path("cfg").c_str(), 1);
  fs::create_directories(Path("cfg/KALDO"));
  const std::string file = Path("cfg/KALDO/registry.reg");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"device", [&] { fs::create_symlink("/dev/zero", file); }},
      {"folder", [&] { fs::create_directories(file); }},
      {"over 16 MiB", [&] {
         Write("cfg/KALDO/registry.reg", Reg("big"));
         fs::resize_file(file, (size_t{16} << 20) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.make();
    auto p = Make();
    EXPECT_EQ(p->OpenUserRegistry("Software\\Orvantek\\Proxy")->ReadString("", "ProxyHost"), std::nullopt);
    const std::vector<std::string> warnings = p->TakeWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(file), std::string::npos) << warnings[0];
  }
}

TEST_F(PosixPlatformTest, UnsetEnvRemovesTheVariable) {
  TEnvRestore r("KALDO_T_GONE");
  auto p = Make();
  ASSERT_TRUE(p->SetEnv("KALDO_T_GONE", "x"));
  EXPECT_TRUE(p->UnsetEnv("KALDO_T_GONE"));
  EXPECT_EQ(p->GetEnv("KALDO_T_GONE"), std::nullopt);
  EXPECT_TRUE(p->UnsetEnv("KALDO_T_GONE"));  // not set: nothing to do, no failure
}

TEST_F(PosixPlatformTest, ReadFileHeadLooksOnlyAtRegularFiles) {
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  Write("prog", content);
  Write("short", "MZ");
  fs::create_directories(Path("folder"));
  fs::create_symlink(Path("prog"), Path("link"));
  // Nothing ever writes to this pipe: opening it for reading alone would wait for a writer.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  auto p = Make();
  struct Case {
    std::string path;
    size_t max;
    std::string want;
  } cases[] = {
      {"prog", 4096, content.substr(0, 4096)},
      {"prog", 20000, content},
      {"short", 4096, "MZ"},
      {"link", 4096, content.substr(0, 4096)},  // a launcher installed as a link is that launcher
      {"folder\\..\\prog", 16, content.substr(0, 16)},
      {"folder", 4096, ""},
      {"missing", 4096, ""},
      {"pipe", 4096, ""},
      {"/dev/zero", 4096, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(p->ReadFileHead(c.path, c.max), c.want);
  }
}

// A logger's socket of the given type, listening at path; closed and removed when destroyed.
class TLoggerSocket {
 public:
  TLoggerSocket(const std::string& path, int type) : path_(path) {
    // Never blocks: a test whose message did not come reads nothing and fails, instead of waiting.
    fd_ = socket(AF_UNIX, type | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    if (type == SOCK_STREAM) {
      EXPECT_EQ(listen(fd_, 4), 0);
    }
    SetSyslogSocketForTesting(path);
  }
  ~TLoggerSocket() {
    SetSyslogSocketForTesting("/dev/log");
    close(fd_);
    unlink(path_.c_str());
  }
  // What one datagram or one connection brought, without waiting for more.
  std::string Receive(int type) {
    int from = fd_;
    if (type == SOCK_STREAM && (from = accept(fd_, nullptr, nullptr)) < 0) return std::string();
    char buffer[512];
    const ssize_t n = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (from != fd_) close(from);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_;
};

TEST_F(PosixPlatformTest, TraceIsOneDebugMessageToTheSystemLogger) {
  // Priority 15: facility user (1) times 8, plus severity debug (7).
  const std::string want = "<15>kaldo-stub[" + std::to_string(getpid()) + "]: run /apps/x a \"b c\" ";
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    SCOPED_TRACE(type == SOCK_DGRAM ? "datagram logger" : "stream logger");
    TLoggerSocket logger(Path("log"), type);
    auto p = Make();
    p->DebugOutput("run /apps/x a \"b c\" ");
    // A stream carries a NUL after each message.
    EXPECT_EQ(logger.Receive(type), type == SOCK_DGRAM ? want : want + std::string(1, '\0'));
  }
  // Without a logger the trace is dropped, and the launch goes on.
  SetSyslogSocketForTesting(Path("no-logger"));
  Make()->DebugOutput("run /apps/x ");
  SetSyslogSocketForTesting("/dev/log");
}

TEST_F(PosixPlatformTest, ErrorBoxGoesToStandardError) {
  auto p = Make();
  testing::internal::CaptureStderr();
  p->ShowErrorBox("Marrowgate", " The specified file was not found.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Marrowgate:  The specified file was not found.\n");
}

}  // namespace
}  // namespace kaldo

namespace kaldo {
namespace {

// The folder of saved copies comes from the start-up environment: an absolute XDG_CACHE_HOME, else
// ~/.cache; nothing without either.
TEST_F(PosixPlatformTest, SavedCopiesFolderFollowsTheCacheRules) {
  TEnvRestore xdg("XDG_CACHE_HOME"), home("HOME");
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;
  } cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/KALDO/saved"},
      {std::nullopt, "/home/u", "/home/u/.cache/KALDO/saved"},
      {"relative/cache", "/home/u", "/home/u/.cache/KALDO/saved"},
      {"", "/home/u", "/home/u/.cache/KALDO/saved"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    c.xdg ? setenv("XDG_CACHE_HOME", c.xdg->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    c.home ? setenv("HOME", c.home->c_str(), 1) : unsetenv("HOME");
    auto p = Make();
    p->SetEnv("XDG_CACHE_HOME", "/elsewhere");  // set after the start: does not count
    EXPECT_EQ(p->SavedCopiesFolder(), c.want);
  }
}

// The replace makes the folders it needs (0700, whatever the umask), the file 0600, and leaves no
// temporary file; where it cannot write, it fails and the old file stays as it was.
TEST_F(PosixPlatformTest, ReplaceFileIsPrivateAndLeavesTheOldFileOnFailure) {
  auto p = Make();
  const mode_t oldMask = umask(0);
  const std::string folder = Path("cache/KALDO/saved");
  EXPECT_TRUE(p->ReplaceFile(folder, "a.copy", "one"));
  umask(oldMask);
  for (const std::string& f : {Path("cache"), Path("cache/KALDO"), folder})
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0700)) << f;
  EXPECT_EQ(fs::status(folder + "/a.copy").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_TRUE(p->ReplaceFile(folder, "a.copy", "two, longer"));
  EXPECT_EQ(ReadAll(folder + "/a.copy"), "two, longer");
  EXPECT_EQ(p->ListFiles(folder), std::vector<std::string>{"a.copy"});

  // A folder that is a file, a name that would leave the folder: nothing written.
  Write("plain", "x");
  EXPECT_FALSE(p->ReplaceFile(Path("plain"), "a.copy", "x"));
  EXPECT_FALSE(p->ReplaceFile(folder, "../escape.copy", "x"));
  EXPECT_FALSE(fs::exists(Path("cache/KALDO/escape.copy")));
  if (geteuid() != 0) {
    fs::permissions(folder, fs::perms(0500));
    EXPECT_FALSE(p->ReplaceFile(folder, "a.copy", "three"));
    fs::permissions(folder, fs::perms(0700));
    EXPECT_EQ(ReadAll(folder + "/a.copy"), "two, longer");
  }
  EXPECT_TRUE(p->RemoveFile(folder + "\\a.copy"));
  EXPECT_TRUE(p->RemoveFile(folder + "\\a.copy"));  // already gone
  EXPECT_TRUE(p->ListFiles(folder).empty());
}

// Two writers replacing one file again and again, while a reader looks: every read sees one of the
// versions whole, and the file ends as one of them.
TEST_F(PosixPlatformTest, ConcurrentReplacesNeverTearTheFile) {
  const std::string folder = Path("saved");
  const std::string a(100'000, 'a'), b(70'000, 'b');
  auto p = Make();
  ASSERT_TRUE(p->ReplaceFile(folder, "x.copy", a));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = ReadAll(folder + "/x.copy");
      if (seen != a && seen != b) ++torn;
    }
  });
  auto writer = [&](const std::string& text) {
    auto own = Make();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(own->ReplaceFile(folder, "x.copy", text));
  };
  std::thread w1(writer, a), w2(writer, b);
  w1.join();
  w2.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  const std::string last = ReadAll(folder + "/x.copy");
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(p->ListFiles(folder), std::vector<std::string>{"x.copy"});
}

}  // namespace
}  // namespace kaldo
