// The Windows backend: every service straight on the Win32 API. Configuration text is in the ANSI code
// page, so most services use the API's ANSI ("A") form. What the command line hands over to the started
// program goes through the wide ("W") forms as UTF-8, converted here, so that no character is lost.
//
// The process imports nothing beyond KERNEL32 and ADVAPI32 (and the C run-time): USER32 would bring the
// window system into every start, and only the error box needs it, so it is loaded for that alone.

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/platform.h"
#include "platform/saved_files.h"
#include "platform/test_hooks.h"
#include "support/command_line.h"
#include "support/command_walker.h"
#include "support/exceptions.h"
#include "support/path.h"
#include "support/system_texts.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

// Owns a kernel handle. The API reports failure as NULL from some calls and INVALID_HANDLE_VALUE from
// others, so both count as "no handle".
class TWinHandle {
 public:
  TWinHandle() = default;
  explicit TWinHandle(HANDLE handle) : handle_(handle) {}
  TWinHandle(const TWinHandle&) = delete;
  TWinHandle& operator=(const TWinHandle&) = delete;
  TWinHandle(TWinHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TWinHandle& operator=(TWinHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~TWinHandle() { Reset(); }

  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  void Reset(HANDLE handle = nullptr) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Owns an open registry key.
class TRegKey {
 public:
  TRegKey() = default;
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  ~TRegKey() { Reset(); }
  bool Valid() const { return key_ != nullptr; }
  HKEY Get() const { return key_; }
  // Takes over a key that RegOpenKeyExA returned.
  void Reset(HKEY key = nullptr) {
    if (key_) RegCloseKey(key_);
    key_ = key;
  }

 private:
  HKEY key_ = nullptr;
};

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), size);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return out;
}

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::string WideToUtf8(const wchar_t* text, size_t length) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// Text from the command line, UTF-8; anything that is not UTF-8 came from the ANSI code page.
std::wstring CommandTextToWide(const std::string& text) {
  if (std::optional<std::u16string> wide = Utf8ToUtf16(text)) return std::wstring(wide->begin(), wide->end());
  return AnsiToWide(text);
}

// Upper case by the rules of the ANSI code page, as USER32's CharUpperBuffA gives it, from KERNEL32
// alone: a character is replaced by the code page's form of its upper case, as the system converts it
// (a best fit, or "?", where the code page lacks that letter: "\x83", f with hook, becomes "F" in the
// Hebrew code page and "?" in the Vietnamese one) when that form has the same length, since the text is
// changed in place; anything else stays, bytes that form no character of the code page included.
std::string UpperAnsi(const std::string& text) {
  std::string out = text;
  const UINT codePage = GetACP();
  size_t i = 0;
  while (i < out.size()) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x80) {  // ASCII in every ANSI code page, and never part of a longer character
      if (byte >= 'a' && byte <= 'z') out[i] = static_cast<char>(byte - 'a' + 'A');
      ++i;
      continue;
    }
    // The bytes of one character: a lead byte and its trail byte in the East Asian code pages; in UTF-8
    // (which Windows allows as the ANSI code page) a whole well-formed sequence, and a byte that starts
    // none counts as one, so that "\xC3" before "abc" cannot hide the letters after it.
    size_t length = 1;
    if (codePage == CP_UTF8)
      length = std::max<size_t>(1, Utf8CharacterLength(std::string_view(out).substr(i)));
    else if (IsDBCSLeadByte(byte))
      length = 2;
    length = std::min(length, out.size() - i);
    wchar_t wide[2];
    wchar_t upper[2];
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &out[i], static_cast<int>(length), wide, 2);
    if (units > 0 && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide, units, upper, units) == units &&
        std::wmemcmp(wide, upper, static_cast<size_t>(units)) != 0) {
      char back[4];
      if (WideCharToMultiByte(codePage, 0, upper, units, back, sizeof back, nullptr, nullptr) ==
          static_cast<int>(length))
        out.replace(i, length, back, length);
    }
    i += length;
  }
  return out;
}

// A DLL of the system folder, never one found beside the program or in the current folder.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  // Systems without the search flags refuse them: name the file in the system folder instead.
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryExW((std::wstring(folder, length) + L"\\" + name).c_str(), nullptr,
                        LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string StripLeadingBackslashes(const std::string& path) {
  size_t start = path.find_first_not_of('\\');
  return start == std::string::npos ? std::string() : path.substr(start);
}

// Wide text in the ANSI code page. No best-fit mapping: a character the code page lacks becomes "?"
// rather than a look-alike, so a fullwidth quote cannot turn into a real one on the way.
std::string WideToAnsi(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  // Neither the flag nor a default character is allowed for UTF-8, which cannot lack a character.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* defaultChar = utf8 ? nullptr : "?";
  int size = WideCharToMultiByte(CP_ACP, flags, text, length, nullptr, 0, defaultChar, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  size = WideCharToMultiByte(CP_ACP, flags, text, length, out.data(), size, defaultChar, nullptr);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return out;
}

// Calls fill(buffer, capacity) until the buffer holds the whole result. fill follows the API's usual
// convention: it returns the length written (without NUL) when it fits, else the size needed, and 0 on
// failure. Returns nullopt on failure.
template <typename Fill>
std::optional<std::string> ReadSized(Fill fill, DWORD initial = MAX_PATH) {
  std::string buffer(initial, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n + 1);
  }
  return std::nullopt;
}

std::string FullPath(const std::string& path) {
  auto full = ReadSized([&](char* buf, DWORD size) { return GetFullPathNameA(path.c_str(), size, buf, nullptr); });
  return full ? *full : path;
}

class TWin32RegIniFile : public TRegIniFile {
 public:
  explicit TWin32RegIniFile(const std::string& key) {
    // Read access only, and nothing is created: a configuration (perhaps fetched over plain HTTP) must
    // not be able to make keys such as a scheme's Shell\Open\command, which change what Windows starts.
    // A key that cannot be opened reads as empty (paths from the root still work).
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, StripLeadingBackslashes(key).c_str(), 0, KEY_READ, &opened) ==
        ERROR_SUCCESS)
      key_.Reset(opened);
  }

  std::optional<std::string> ReadString(const std::string& section, const std::string& name) override {
    TRegKey subkey;
    HKEY from = nullptr;
    if (section.empty()) {
      from = key_.Get();
    } else {
      HKEY parent = section[0] == '\\' ? HKEY_CURRENT_USER : key_.Get();
      const std::string path = section[0] == '\\' ? StripLeadingBackslashes(section) : section;
      // Reading needs no more than read access; the section is never created.
      HKEY opened = nullptr;
      if (parent && RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
        subkey.Reset(opened);
        from = opened;
      }
    }
    if (!from) return std::nullopt;

    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(from, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
      throw ERegistryException(FormatText(texts::kRegReadFailed, {name}));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
      throw ERegistryException(FormatText(texts::kRegInvalidType, {name}));

    // The value can grow between the two calls; read again while it does.
    std::string data;
    for (int attempt = 0; attempt < 8; ++attempt) {
      data.assign(size + 1, '\0');
      DWORD got = size;
      rc = RegQueryValueExA(from, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
      if (rc == ERROR_MORE_DATA) {
        size = got > size ? got : size * 2 + 64;
        continue;
      }
      if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (rc != ERROR_SUCCESS) break;
      if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(FormatText(texts::kRegInvalidType, {name}));
      data.resize(got);
      return data.substr(0, data.find('\0'));
    }
    throw ERegistryException(FormatText(texts::kRegReadFailed, {name}));
  }

 private:
  TRegKey key_;
};

class TWin32Platform : public TPlatform {
 public:
  TWin32Platform() {
    // The start-up environment, kept before anything can change it.
    if (char* block = GetEnvironmentStringsA()) {
      for (const char* entry = block; *entry; entry += std::char_traits<char>::length(entry) + 1) {
        std::string line(entry);
        // Entries such as "=C:=C:\Work" (per-drive folders) have a name that begins with "=".
        size_t eq = line.find('=', 1);
        if (eq == std::string::npos) continue;
        startupEnv_.emplace_back(UpperAnsi(line.substr(0, eq)), line.substr(eq + 1));
      }
      FreeEnvironmentStringsA(block);
    }
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    std::string buffer(256, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
      SetLastError(ERROR_SUCCESS);
      DWORD n = GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) {
        // 0 is also the length of a variable that is set to empty text.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < buffer.size()) {
        buffer.resize(n);
        return buffer;
      }
      buffer.resize(n + 1);
    }
    return std::nullopt;
  }

  bool SetEnv(const std::string& name, const std::string& value) override {
    return SetEnvironmentVariableA(name.c_str(), value.c_str()) != FALSE;
  }

  bool SetEnvUtf8(const std::string& name, const std::string& value) override {
    return SetEnvironmentVariableW(CommandTextToWide(name).c_str(), CommandTextToWide(value).c_str()) != FALSE;
  }

  std::string ExpandEnvStrings(const std::string& text) override {
    if (text.empty()) return text;
    // The returned size counts the NUL (and for the ANSI form sometimes one more), so a result that
    // fills the buffer exactly is read again with room to spare.
    std::string buffer(text.size() + 256, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
      DWORD n = ExpandEnvironmentStringsA(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return text;
      if (n <= buffer.size()) {
        buffer.resize(std::char_traits<char>::length(buffer.c_str()));
        return buffer;
      }
      buffer.resize(n + 1);
    }
    return text;
  }

  std::optional<std::string> GetStartupEnv(const std::string& name) override {
    // Names match without regard to case, as the system's own lookup does.
    const std::string key = UpperAnsi(name);
    for (const auto& [entryName, value] : startupEnv_)
      if (entryName == key) return value;
    return std::nullopt;
  }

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

  bool FileExists(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool DirectoryExists(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::optional<std::string> ReadFile(const std::string& path) override {
    // A folder is no file to read; CreateFile would refuse it with a misleading "access denied".
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    // Readers may share the file, writers may not: a configuration that is being written is not read
    // half-way.
    TWinHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) ThrowOpenError(path, GetLastError());
    // Only a file on disk is read: a pipe or a device could keep the read waiting or never end. Its size
    // is checked first and the read stops one byte past the limit all the same.
    LARGE_INTEGER size;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) ||
        static_cast<uint64_t>(size.QuadPart) > kMaxFileRead)
      return std::nullopt;
    std::string content;
    char chunk[64 * 1024];
    while (content.size() <= kMaxFileRead) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof chunk, kMaxFileRead + 1 - content.size()));
      if (!::ReadFile(file.Get(), chunk, want, &got, nullptr)) ThrowOpenError(path, GetLastError());
      if (got == 0) break;
      content.append(chunk, got);
    }
    if (content.size() > kMaxFileRead) return std::nullopt;
    return content;
  }

  bool IsSameFile(const std::string& a, const std::string& b) override {
    BY_HANDLE_FILE_INFORMATION infoA, infoB;
    if (!FileIdentity(a, infoA) || !FileIdentity(b, infoB)) return false;
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
  }

  std::string ReadFileHead(const std::string& path, size_t maxBytes) override {
    // Shares everything, so a look never disturbs another user of the file. Only a file on disk is read: a
    // pipe or a device could keep the read waiting.
    TWinHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || GetFileType(file.Get()) != FILE_TYPE_DISK) return std::string();
    // Grows with what arrives: a generous maxBytes costs nothing for a small file.
    std::string head;
    std::string buffer(64 * 1024, '\0');
    while (head.size() < maxBytes) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(maxBytes - head.size(), buffer.size()));
      if (!::ReadFile(file.Get(), buffer.data(), want, &n, nullptr) || n == 0) break;
      head.append(buffer.data(), n);
    }
    return head;
  }

  bool UnsetEnv(const std::string& name) override {
    return SetEnvironmentVariableA(name.c_str(), /*lpValue=*/nullptr) != FALSE ||
           GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  }

  std::string GetCurrentDir() override {
    auto dir = ReadSized([](char* buf, DWORD size) { return GetCurrentDirectoryA(size, buf); });
    return dir ? *dir : std::string();
  }

  std::string GetOwnExePath() override {
    // GetModuleFileNameA cuts the path to the buffer and returns its size when it does not fit.
    std::string buffer(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
      DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::string();
      if (n < buffer.size()) {
        buffer.resize(n);
        return buffer;
      }
      buffer.resize(buffer.size() * 2);
    }
    return std::string();
  }

  std::string AnsiUpperCase(const std::string& text) override { return UpperAnsi(text); }
  std::string Utf8ToAnsi(const std::string& utf8) override {
    const std::wstring wide = CommandTextToWide(utf8);
    return WideToAnsi(wide.data(), static_cast<int>(wide.size()));
  }
  // No character is lost: every ANSI character has a Unicode form, and bytes that form no character of
  // the code page come out as the system's replacement.
  std::string AnsiToUtf8(const std::string& ansi) override {
    const std::wstring wide = AnsiToWide(ansi);
    return WideToUtf8(wide.data(), wide.size());
  }
  std::string AnsiView(const std::string& utf8) override {
    const std::wstring wide = CommandTextToWide(utf8);
    if (wide.empty()) return std::string();
    // Flags 0: the best-fit conversion, as the system makes a program's GetCommandLineA from its wide
    // command line.
    const int length = static_cast<int>(wide.size());
    int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string ansi(static_cast<size_t>(size), '\0');
    size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), size, nullptr, nullptr);
    ansi.resize(size > 0 ? static_cast<size_t>(size) : 0);
    const std::wstring back = AnsiToWide(ansi);
    return WideToUtf8(back.data(), back.size());
  }
  char UserDecimalSeparator() override {
    char buf[8] = {};
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 1 ? buf[0] : '.';
  }

  std::vector<std::string> GetArguments() override {
    const wchar_t* line = GetCommandLineW();
    return SplitRuntimeArguments(WideToAnsi(line, static_cast<int>(wcslen(line))));
  }

  std::vector<std::string> GetArgumentsUtf8() override {
    const wchar_t* line = GetCommandLineW();
    return SplitRuntimeArguments(WideToUtf8(line, wcslen(line)));
  }

  std::vector<std::string> GetCommandTokensUtf8() override {
    const auto* line = reinterpret_cast<const char16_t*>(GetCommandLineW());
    std::vector<std::string> tokens;
    for (const std::u16string& token : WalkCommandLine(line)) tokens.push_back(Utf16ToUtf8(token));
    return tokens;
  }

  std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key) override {
    return std::make_unique<TWin32RegIniFile>(key);
  }

  // Every client of the process draws on one budget, the launch's time for fetches.
  std::unique_ptr<THttpClient> CreateHttpClient() override {
    if (!fetchBudget_) fetchBudget_ = MakeLaunchFetchBudget(*this);
    return CreateBackendHttpClient(fetchBudget_);
  }

  uint32_t StartProcess(const std::string& targetPath, const std::string& argumentString,
                        const std::vector<std::string>& /*args*/, const std::string& targetFolder) override {
    // The program is named separately, as the full path of the file that the launcher checked, so the
    // system neither searches for a bare name nor appends ".exe": what starts is exactly that file.
    const std::wstring application = targetPath.empty() ? std::wstring() : AnsiToWide(FullPath(targetPath));
    // Each part of the command line comes from its own encoding: the path from the configuration, the
    // arguments from the launcher's own command line.
    std::wstring line = L"\"" + AnsiToWide(targetPath) + L"\" " + CommandTextToWide(argumentString);
    std::wstring program = application;
    if (IsBatchFileName(targetPath)) {
      // A batch file is run by the command interpreter. Rather than let the system build its command, the
      // interpreter from the system folder is told exactly what to run, by its full path (no search):
      // /d skips the AutoRun commands of the registry, /v:off keeps "!" literal whatever the registry asks
      // for, and /s /c runs the rest with only its outer pair of quotes removed. The arguments come
      // quoted for the interpreter already.
      wchar_t system[MAX_PATH];
      const UINT length = GetSystemDirectoryW(system, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return ERROR_PATH_NOT_FOUND;
      // The interpreter would start and only complain; a batch file that is not there is a start error.
      if (GetFileAttributesW(application.c_str()) == INVALID_FILE_ATTRIBUTES) return GetLastError();
      program = std::wstring(system, length) + L"\\cmd.exe";
      line = L"\"" + program + L"\" /d /e:on /v:off /s /c \"\"" + application + L"\" " +
             CommandTextToWide(argumentString) + L"\"";
    }
    const std::wstring folder = AnsiToWide(targetFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                        /*bInheritHandles=*/FALSE, NORMAL_PRIORITY_CLASS, /*lpEnvironment=*/nullptr,
                        folder.c_str(), &startup, &process))
      return GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
  }

  std::string SystemErrorText(uint32_t code) override {
    char buffer[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    if (n == 0) return std::string();
    std::string text(buffer, n < sizeof buffer ? n : sizeof buffer);
    return text.substr(0, text.find('\0'));
  }

  void DebugOutput(const std::string& line) override { OutputDebugStringA(line.c_str()); }

  void ShowErrorBox(const std::string& caption, const std::string& message) override {
    // The process ends right after the box, so the library stays loaded.
    HMODULE user32 = LoadSystemLibrary(L"user32.dll");
    using TMessageBoxA = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
    const auto show =
        user32 ? reinterpret_cast<TMessageBoxA>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxA")))
               : nullptr;
    if (show) show(nullptr, message.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
  }

  // The real registry needs no decoding; what the core met is all there is.
  std::vector<std::string> TakeWarnings() override { return std::exchange(warnings_, {}); }
  void AddWarning(const std::string& line) override { warnings_.push_back(line); }

 private:
  [[noreturn]] void ThrowOpenError(const std::string& path, DWORD error) {
    // The system's text ends with a line end; inside this sentence it would only add an empty line.
    std::string reason = SystemErrorText(error);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
    throw EFOpenError(FormatText(texts::kFileOpenError, {FullPath(path), reason}));
  }

  // Volume and file index of an existing file (not a folder). Opened without access rights, which needs
  // no permission on the file and cannot collide with another handle's sharing.
  static bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    TWinHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info)) return false;
    return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::vector<std::pair<std::string, std::string>> startupEnv_;  // upper-cased name, value
  std::shared_ptr<TFetchBudget> fetchBudget_;  // made with the first client
  std::vector<std::string> warnings_;
};

}  // namespace

std::unique_ptr<TPlatform> CreateSystemPlatform(int /*argc*/, char** /*argv*/) {
  return std::make_unique<TWin32Platform>();
}

}  // namespace kaldo
