// The POSIX backend. The core speaks Windows: paths with backslashes, %NAME% references, Windows error
// numbers for a failed start, a current-user registry. This file maps each of them onto the POSIX
// counterpart in one place.

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/platform.h"
#include "platform/posix_testing.h"
#include "platform/reg_file.h"
#include "platform/saved_files.h"
#include "platform/test_hooks.h"
#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"
#include "support/utf8.h"

extern char** environ;

namespace kaldo {

namespace {

// Start errors in Windows numbering. An errno without a Windows counterpart travels as
// kErrnoBase + errno, so that SystemErrorText can still give its strerror text; no Windows code that
// StartProcess could return lies in that range.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorBadFormat = 11;
constexpr uint32_t kErrorDirectory = 267;  // the current folder of a start is no folder
constexpr uint32_t kErrnoBase = 1000;

uint32_t StartErrorCode(int err) {
  switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOEXEC: return kErrorBadFormat;
    default: return kErrnoBase + static_cast<uint32_t>(err);
  }
}

// The system logger's socket; tests listen on one of their own.
std::string& SyslogSocket() {
  static std::string path = "/dev/log";
  return path;
}

std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  return text ? text : "Unknown error " + std::to_string(err);
}

std::string ToPosixPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return buffer.c_str();
    if (errno != ERANGE) return std::string();  // e.g. the folder has been removed
    buffer.resize(buffer.size() * 2);
  }
}

std::string MakeAbsolute(const std::string& path, const std::string& base) {
  if (path.empty() || path.front() == '/' || base.empty()) return path;
  return base.back() == '/' ? base + path : base + "/" + path;
}

// path made absolute against the current folder, which is asked for only when path is relative.
std::string FromCurrentDirectory(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return MakeAbsolute(path, CurrentDirectory());
}

// Drops "." components and doubled slashes. ".." stays: a symbolic link may stand before it, and the
// own path must not resolve links.
std::string DropDotComponents(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string part = path.substr(i, end - i);
    if (part != "." && !part.empty()) {
      if (!out.empty() || path.front() == '/') out += '/';
      out += part;
    }
    i = end + 1;
  }
  return out.empty() ? (path.empty() || path.front() != '/' ? "." : "/") : out;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ProcSelfExe() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  return n > 0 && static_cast<size_t>(n) < buffer.size() ? buffer.substr(0, static_cast<size_t>(n))
                                                         : std::string();
}

// argv[0] as the shell found it: with a slash it names the file relative to the current folder; without
// one, the shell took it from PATH (execvp's default list when PATH is unset). Links stay unresolved, so a
// link named after an application keeps that name. When argv[0] leads nowhere (a caller may put anything
// there), the kernel's path of the running file is the best left.
std::string OwnPathFromArgv0(const std::string& argv0, const std::optional<std::string>& pathVar) {
  if (argv0.empty()) return ProcSelfExe();
  if (argv0.find('/') != std::string::npos) return DropDotComponents(FromCurrentDirectory(argv0));
  std::string search = pathVar.value_or("/bin:/usr/bin");
  size_t i = 0;
  for (;;) {
    const size_t end = std::min(search.find(':', i), search.size());
    std::string dir = search.substr(i, end - i);
    if (dir.empty()) dir.assign(1, '.');  // not = ".": GCC 12 warns falsely (-Wrestrict) on that
    const std::string candidate = dir + "/" + argv0;
    if (IsExecutableFile(candidate)) return DropDotComponents(FromCurrentDirectory(candidate));
    if (end >= search.size()) break;
    i = end + 1;
  }
  const std::string self = ProcSelfExe();
  return self.empty() ? FromCurrentDirectory(argv0) : self;
}

// 0 and what fd delivers until its end, or the errno of the failed read. Stops once more than maxBytes
// have come (a /proc file's size says 0 and some never end); whole chunks are asked for, since some
// files refuse a read of an odd size.
int ReadUpTo(int fd, size_t maxBytes, std::string& content) {
  content.clear();
  char buffer[65536];
  while (content.size() <= maxBytes) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return 0;
}

// Reads the file when it is a regular file of at most maxBytes: 0 and content set. 0 and content empty
// (nullopt) when it is something else or larger. Otherwise the errno of the failed stat, open or read.
// Only a regular file is opened at all (opening a FIFO can wait for a writer, opening a device can do
// things), and it is looked at again once open, in case the name changed in between. The size stat gives
// is not trusted (files of /proc say 0): the read itself stops one byte past the limit.
int ReadRegularFile(const std::string& file, size_t maxBytes, std::optional<std::string>& content) {
  content.reset();
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) return 0;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  std::string bytes;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISREG(st.st_mode))
    err = ReadUpTo(fd, maxBytes, bytes);
  close(fd);
  if (err == 0 && S_ISREG(st.st_mode) && bytes.size() <= maxBytes) content = std::move(bytes);
  return err;
}

class TPosixPlatform : public TPlatform {
 public:
  TPosixPlatform(int argc, char** argv) {
    // setenv and unsetenv replace or drop entries of environ but never change or free an entry's text, so
    // the entries' addresses are a snapshot of the start-up environment; nothing is copied.
    for (char** e = environ; e && *e; ++e) startupEnv_.push_back(*e);
    for (int i = 0; i < argc && argv[i]; ++i) arguments_.emplace_back(argv[i]);
    ownExePath_ = OwnPathFromArgv0(arguments_.empty() ? std::string() : arguments_[0], GetStartupEnv("PATH"));
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    const char* value = getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }

  bool SetEnv(const std::string& name, const std::string& value) override {
    // A NUL would cut the text that setenv sees; refuse rather than set something else.
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return false;
    return setenv(name.c_str(), value.c_str(), /*overwrite=*/1) == 0;
  }
  // The environment holds bytes; UTF-8 needs nothing of its own.
  bool SetEnvUtf8(const std::string& name, const std::string& value) override { return SetEnv(name, value); }

  bool UnsetEnv(const std::string& name) override {
    if (name.find('\0') != std::string::npos) return false;
    return unsetenv(name.c_str()) == 0;
  }

  // ExpandEnvironmentStrings' rules: %NAME% of a set variable is replaced; an unset or empty name leaves
  // the text as written, and its closing % may open the next reference.
  std::string ExpandEnvStrings(const std::string& text) override {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      const size_t open = text.find('%', i);
      if (open == std::string::npos) break;
      const size_t close = text.find('%', open + 1);
      if (close == std::string::npos) break;
      out.append(text, i, open - i);
      const auto value = close > open + 1 ? GetEnv(text.substr(open + 1, close - open - 1)) : std::nullopt;
      if (value) {
        out += *value;
        i = close + 1;
      } else {
        out.append(text, open, close - open);
        i = close;
      }
    }
    out.append(text, i);
    return out;
  }

  std::optional<std::string> GetStartupEnv(const std::string& name) override {
    // The first of two entries of one name counts, as for getenv.
    for (const char* entry : startupEnv_) {
      if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
        return std::string(entry + name.size() + 1);
    }
    return std::nullopt;
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return stat(ToPosixPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    return stat(ToPosixPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // POSIX knows no share mode that shuts writers out; the file is read in one go instead.
  std::optional<std::string> ReadFile(const std::string& path) override {
    const std::string file = ToPosixPath(path);
    std::optional<std::string> content;
    if (const int err = ReadRegularFile(file, kMaxFileRead, content))
      throw EFOpenError(FormatText(texts::kFileOpenError, {FromCurrentDirectory(file), ErrnoText(err)}));
    return content;
  }

  std::string ReadFileHead(const std::string& path, size_t maxBytes) override {
    const std::string file = ToPosixPath(path);
    // Only a regular file is opened at all: opening a FIFO can wait for a writer, and opening a device can
    // do things. What the path names is looked at again once it is open, in case it changed in between.
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::string();
    std::string head;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // Grows with what arrives: a generous maxBytes costs nothing for a small file.
      char buffer[65536];
      while (head.size() < maxBytes) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, maxBytes - head.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
    }
    close(fd);
    return head;
  }

  bool IsSameFile(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    return stat(ToPosixPath(a).c_str(), &sa) == 0 && stat(ToPosixPath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  std::string SavedCopiesFolder() override {
    const std::string xdg = GetStartupEnv("XDG_CACHE_HOME").value_or("");
    if (!xdg.empty() && xdg.front() == '/') return xdg + "/KALDO/saved";
    const std::string home = GetStartupEnv("HOME").value_or("");
    if (home.empty()) return std::string();
    return home + "/.cache/KALDO/saved";
  }

  bool ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) override {
    return ReplaceFileAtomically(ToPosixPath(folder), name, bytes, TestDieWhileSaving(*this));
  }

  std::vector<std::string> ListFiles(const std::string& folder) override {
    return ListRegularFiles(ToPosixPath(folder));
  }

  bool RemoveFile(const std::string& path) override { return RemoveFileIfPresent(ToPosixPath(path)); }

  std::string GetCurrentDir() override { return CurrentDirectory(); }
  std::string GetOwnExePath() override { return ownExePath_; }
  std::string AnsiUpperCase(const std::string& text) override { return AsciiUpper(text); }
  char UserDecimalSeparator() override {
    // The user's LC_NUMERIC, without switching the process's own locale.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (!user) return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    const char separator = (radix && radix[0]) ? radix[0] : '.';
    freelocale(user);
    return separator;
  }
  // Text is the bytes as given, whatever the encoding: one form serves both.
  std::string Utf8ToAnsi(const std::string& utf8) override { return utf8; }
  std::string AnsiToUtf8(const std::string& ansi) override { return BytesToUtf8(ansi); }
  // Programs receive argv as given; no reader sees another form.
  std::string AnsiView(const std::string& utf8) override { return utf8; }
  std::vector<std::string> GetArguments() override { return arguments_; }
  std::vector<std::string> GetArgumentsUtf8() override { return arguments_; }
  std::vector<std::string> GetCommandTokensUtf8() override { return arguments_; }

  // Every {reg:...} macro opens a key, so the file is parsed once and parsed again only when it is another
  // file or its size or time stamp has changed. The stamp is taken before the read: a change during the
  // read shows at the next open.
  std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key) override {
    const std::string file = RegistryFile();
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0) {
      // No registry file yet: an empty registry. A file that is there but out of reach cannot be read.
      const bool absent = file.empty() || errno == ENOENT || errno == ENOTDIR;
      return std::make_unique<TRegFileIniFile>(absent ? std::make_shared<const TRegHive>() : nullptr, key);
    }
    const TRegFileStamp stamp{file, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (!registry_ || !(registryStamp_ == stamp)) {
      std::optional<std::string> bytes;
      const int err = ReadRegularFile(file, kMaxFileRead, bytes);
      if (err != 0) {
        const bool gone = err == ENOENT || err == ENOTDIR;  // removed since the stat
        return std::make_unique<TRegFileIniFile>(gone ? std::make_shared<const TRegHive>() : nullptr, key);
      }
      std::string problem;
      registry_ = std::make_shared<const TRegHive>(bytes ? ParseRegFile(*bytes, &problem) : TRegHive());
      registryStamp_ = stamp;
      if (!bytes)
        warnings_.push_back("registry file " + file + " is not a regular file of at most 16 MiB; it reads as empty");
      else if (!problem.empty())
        warnings_.push_back("registry file " + file + " cannot be decoded (" + problem + "); it reads as empty");
    }
    return std::make_unique<TRegFileIniFile>(registry_, key);
  }

  std::vector<std::string> TakeWarnings() override { return std::exchange(warnings_, {}); }
  void AddWarning(const std::string& line) override { warnings_.push_back(line); }

  // Every client of the process draws on one budget, the launch's time for fetches.
  std::unique_ptr<THttpClient> CreateHttpClient() override {
    if (!fetchBudget_) fetchBudget_ = MakeLaunchFetchBudget(*this);
    return CreateBackendHttpClient(fetchBudget_);
  }

  uint32_t StartProcess(const std::string& targetPath, const std::string&, const std::vector<std::string>& args,
                        const std::string& targetFolder) override {
    std::string program = ToPosixPath(targetPath);
    // The child changes its folder before the exec, so a relative program would be looked up from there;
    // Windows looks it up from the launcher's folder.
    const std::string file = FromCurrentDirectory(program);
    const std::string folder = ToPosixPath(targetFolder);
    if (!folder.empty()) {
      // Checked here because a failing chdir in the child reports ENOENT like a missing program.
      struct stat st;
      if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorDirectory;
    }

    std::vector<std::string> argvText;
    argvText.reserve(args.size() + 1);
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (const int err = posix_spawn_file_actions_init(&actions)) return StartErrorCode(err);
    int err = folder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The launcher's own descriptors stay with it, as Windows starts the target without inherited handles.
    if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // glibc's posix_spawn waits until the exec has happened and returns its error, so a program that
    // cannot be run is reported here. The child is not waited for: the launcher ends right after.
    pid_t pid;
    if (err == 0) err = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? 0 : StartErrorCode(err);
  }

  // The fixed start errors have texts of their own in the core; what else StartProcess returns is named here.
  std::string SystemErrorText(uint32_t code) override {
    if (code == kErrorDirectory) return "The directory name is invalid.";
    if (code > kErrnoBase) {
      const char* text = strerrordesc_np(static_cast<int>(code - kErrnoBase));
      if (text) return text;
    }
    return std::string();
  }

  // The message syslog(3) would send at debug priority, without its time stamp: syslog(3) reads the time
  // zone for the stamp at every start, and the daemon stamps what it receives anyway.
  void DebugOutput(const std::string& line) override {
    const std::string message =
        FormatText("<%s>kaldo-stub[%s]: ", {std::to_string(LOG_USER | LOG_DEBUG), std::to_string(getpid())}) + line;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& socketPath = SyslogSocket();
    if (socketPath.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const auto* to = reinterpret_cast<const sockaddr*>(&address);
    // Nothing waits for a daemon that does not read, and a trace that cannot be sent is dropped.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to, sizeof address) < 0 &&
        errno == EPROTOTYPE) {
      // A logger that listens on a stream socket takes each message with a NUL after it.
      close(fd);
      fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      if (connect(fd, to, sizeof address) == 0)
        send(fd, message.c_str(), message.size() + 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    close(fd);
  }

  void ShowErrorBox(const std::string& caption, const std::string& message) override {
    const std::string text = caption + ": " + message + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

 private:
  // $XDG_CONFIG_HOME/KALDO/registry.reg, or ~/.config/KALDO/registry.reg; from the start-up environment,
  // so that nothing set on the command line redirects it. A relative XDG_CONFIG_HOME is ignored, as the
  // XDG rules ask. Empty when there is no home either.
  std::string RegistryFile() {
    const std::string xdg = GetStartupEnv("XDG_CONFIG_HOME").value_or("");
    if (!xdg.empty() && xdg.front() == '/') return xdg + "/KALDO/registry.reg";
    const std::string home = GetStartupEnv("HOME").value_or("");
    if (home.empty()) return std::string();
    return home + "/.config/KALDO/registry.reg";
  }

  // What identifies one version of the registry file.
  struct TRegFileStamp {
    std::string Path;
    dev_t Device;
    ino_t Inode;
    off_t Size;
    time_t Seconds;
    long Nanoseconds;
    bool operator==(const TRegFileStamp&) const = default;
  };

  std::vector<const char*> startupEnv_;  // "NAME=VALUE" entries of environ at start
  std::vector<std::string> arguments_;
  std::shared_ptr<const TRegHive> registry_;  // the last parse, of registryStamp_
  TRegFileStamp registryStamp_{};
  std::vector<std::string> warnings_;
  std::string ownExePath_;
  std::shared_ptr<TFetchBudget> fetchBudget_;  // made with the first client
};

}  // namespace

void SetSyslogSocketForTesting(const std::string& path) { SyslogSocket() = path; }

std::unique_ptr<TPlatform> CreateSystemPlatform(int argc, char** argv) {
  return std::make_unique<TPosixPlatform>(argc, argv);
}

}  // namespace kaldo
