/*
 * Plays the machine for tests out of plain maps and lists: calls look up what a test put there and
 * record what the code did. Environment names and registry keys match without regard to ASCII
 * case, file paths exactly as written. SetEnv and UnsetEnv change Env, not StartupEnv. The
 * registry readers and HTTP clients handed out refer back to the fake, so it must outlive them,
 * and they see later changes to its fields.
 */
#include "platform/fake_platform.h"

#include <utility>

#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

// Windows treats variable names without regard to case; so does the fake.
template <typename Map>
auto FindNoCase(Map& map, const std::string& name) {
  // Scans from the start because the map's own lookup is case-sensitive; of two spellings of one
  // name, the first in map order wins.
  for (auto it = map.begin(); it != map.end(); ++it)
    if (SameTextAscii(it->first, name)) return it;
  return map.end();
}

std::string KeyPath(std::string path) {
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return AsciiUpper(path);
}

class FakeRegIniFile : public TRegIniFile {
 public:
  FakeRegIniFile(FakePlatform& p, std::string key) : p_(p), key_(std::move(key)) {}
  std::optional<std::string> ReadString(const std::string& section, const std::string& name) override {
    // An empty section means the opened key itself, a leading backslash starts from the root, and
    // other sections lie below the opened key. With "SOFTWARE\APP" open, "Init" gives
    // "SOFTWARE\APP\INIT" but "\Other" gives "OTHER".
    std::string path = section.empty()                ? key_
                       : (!section.empty() && section[0] == '\\') ? KeyPath(section)
                       : KeyPath(key_.empty() ? section : key_ + "\\" + section);
    auto key = FindNoCase(p_.Registry, path);
    if (key == p_.Registry.end()) return std::nullopt;
    auto value = FindNoCase(key->second, name);
    if (value == key->second.end()) return std::nullopt;
    // A value of the wrong type throws, so callers can tell it from an absent one, which gives
    // nullopt.
    if (!value->second.IsString) throw ERegistryException(FormatText(texts::kRegInvalidType, {name}));
    const std::string& data = value->second.Data;
    return data.substr(0, data.find('\0'));
  }

 private:
  FakePlatform& p_;
  std::string key_;
};

class FakeHttpClient : public THttpClient {
 public:
  explicit FakeHttpClient(FakePlatform& p) : p_(p) {}
  THttpReply Fetch(const std::string& url, const THttpRequest& request) override {
    // Recorded before the lookup, so failed fetches are listed too, with the proxy fields as they
    // stand at this call.
    p_.HttpRequests.push_back({url, ProxyHost, ProxyPort, ProxyUser, ProxyPass, request});
    THttpReply reply;
    auto it = p_.HttpReplies.find(url);
    if (it == p_.HttpReplies.end()) return reply;
    if (!it->second.Completed) {
      reply.Failure = it->second.Failure;
      return reply;
    }
    // Set outright, because a FakeHttpReply holds kUnavailable by default even when Completed.
    reply.Failure = THttpFailure::kNone;
    reply.Status = it->second.Status;
    reply.Body = it->second.Body;
    reply.ETag = it->second.ETag;
    reply.LastModified = it->second.LastModified;
    return reply;
  }

 private:
  FakePlatform& p_;
};

}  // namespace

std::optional<std::string> FakePlatform::GetEnv(const std::string& name) {
  auto it = FindNoCase(Env, name);
  if (it == Env.end()) return std::nullopt;
  return it->second;
}

bool FakePlatform::SetEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  auto it = FindNoCase(Env, name);
  // The old entry is erased, not overwritten, so the variable takes the new spelling: setting
  // "path" over "PATH" leaves only "path". The UTF-8 mark goes first, since it->first is gone once
  // the entry is erased.
  if (it != Env.end()) {
    Utf8Variables.erase(it->first);
    Env.erase(it);
  }
  Env[name] = value;
  return true;
}

bool FakePlatform::UnsetEnv(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  auto it = FindNoCase(Env, name);
  if (it != Env.end()) Env.erase(it);
  return true;
}

bool FakePlatform::SetEnvUtf8(const std::string& name, const std::string& value) {
  // SetEnv drops the mark of an earlier setting, so the new mark must be added after it.
  if (!SetEnv(name, value)) return false;
  Utf8Variables.insert(name);
  return true;
}

std::string FakePlatform::Utf8ToAnsi(const std::string& utf8) {
  const std::optional<std::u16string> wide = Utf8ToUtf16(utf8);
  if (!wide) return utf8;
  std::string out;
  for (char16_t c : *wide) out += c < 256 ? static_cast<char>(c) : '?';
  return out;
}

std::string FakePlatform::AnsiView(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // A character is its first byte plus the continuation bytes (10xxxxxx) after it, so BestFit is
    // asked for whole characters.
    size_t length = 1;
    while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80) ++length;
    const std::string c = utf8.substr(i, length);
    auto it = BestFit.find(c);
    out += it == BestFit.end() ? c : it->second;
    i += length;
  }
  return out;
}

std::string FakePlatform::ExpandEnvStrings(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out += text.substr(i, open - i);
    auto value = GetEnv(text.substr(open + 1, close - open - 1));
    // An unknown or empty name stays as text. With A=1 and X unset, "%X%A%" first yields "%X",
    // then resumes at the second "%" and gives "%X1". Inserted values are not expanded again.
    if (value && close > open + 1) {
      out += *value;
      i = close + 1;
    } else {
      out += text.substr(open, close - open);  // the closing % may open the next reference
      i = close;
    }
  }
  return out + text.substr(i);
}

std::optional<std::string> FakePlatform::GetStartupEnv(const std::string& name) {
  auto it = FindNoCase(StartupEnv, name);
  if (it == StartupEnv.end()) return std::nullopt;
  return it->second;
}

bool FakePlatform::FileExists(const std::string& path) {
  return Files.count(path) || LockedFiles.count(path) || SpecialFiles.count(path);
}

bool FakePlatform::DirectoryExists(const std::string& path) { return Directories.count(path) > 0; }

std::optional<std::string> FakePlatform::ReadFile(const std::string& path) {
  ++FileReads[path];
  if (SpecialFiles.count(path)) return std::nullopt;
  if (LockedFiles.count(path))
    throw EFOpenError(FormatText(texts::kFileOpenError, {path, "The file is in use by another process."}));
  auto it = Files.find(path);
  if (it == Files.end())
    throw EFOpenError(FormatText(texts::kFileOpenError, {path, "The system cannot find the file specified."}));
  // An oversized file gives nullopt, as a special file does; only locked and missing files throw.
  if (it->second.size() > kMaxFileRead) return std::nullopt;
  return it->second;
}

std::string FakePlatform::ReadFileHead(const std::string& path, size_t maxBytes) {
  ++FileHeadReads[path];
  auto it = Files.find(path);
  // Unlike ReadFile, a missing or locked file gives an empty head here instead of an exception.
  if (it == Files.end() || LockedFiles.count(path)) return std::string();
  return it->second.substr(0, maxBytes);
}

bool FakePlatform::IsSameFile(const std::string& a, const std::string& b) {
  return FileExists(a) && FileExists(b) && SameTextAscii(a, b);
}

bool FakePlatform::ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  if (FailReplace || folder.empty()) return false;
  Directories.insert(folder);
  Files[folder + "\\" + name] = bytes;
  return true;
}

std::vector<std::string> FakePlatform::ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  const std::string prefix = folder + "\\";
  // Only direct children are listed: for folder "C:\S", "C:\S\a.txt" gives "a.txt", while
  // "C:\S\sub\b.txt" has a further backslash and is left out.
  for (const auto& [path, content] : Files)
    if (path.size() > prefix.size() && path.starts_with(prefix) &&
        path.find('\\', prefix.size()) == std::string::npos)
      names.push_back(path.substr(prefix.size()));
  return names;
}

bool FakePlatform::RemoveFile(const std::string& path) {
  Files.erase(path);
  return true;
}

std::string FakePlatform::GetCurrentDir() { return CurrentDir; }
std::string FakePlatform::GetOwnExePath() { return OwnExePath; }
std::string FakePlatform::AnsiUpperCase(const std::string& text) { return AsciiUpper(text); }
std::vector<std::string> FakePlatform::GetArguments() {
  std::vector<std::string> ansi;
  for (const std::string& a : Arguments) ansi.push_back(Utf8ToAnsi(a));
  return ansi;
}
std::vector<std::string> FakePlatform::GetArgumentsUtf8() { return Arguments; }
std::vector<std::string> FakePlatform::GetCommandTokensUtf8() { return CommandTokens; }

std::unique_ptr<TRegIniFile> FakePlatform::OpenUserRegistry(const std::string& key) {
  OpenedRegistryKeys.push_back(key);
  return std::make_unique<FakeRegIniFile>(*this, KeyPath(key));
}

std::unique_ptr<THttpClient> FakePlatform::CreateHttpClient() {
  ++HttpClientsCreated;
  return std::make_unique<FakeHttpClient>(*this);
}

uint32_t FakePlatform::StartProcess(const std::string& targetPath, const std::string& argumentString,
                                    const std::vector<std::string>& args, const std::string& targetFolder) {
  // Recorded whatever StartResult says, so a test can inspect a start that is made to fail.
  Starts.push_back({targetPath, "\"" + targetPath + "\" " + argumentString, targetFolder, args});
  return StartResult;
}

std::string FakePlatform::SystemErrorText(uint32_t code) {
  auto it = ErrorTexts.find(code);
  return it == ErrorTexts.end() ? std::string() : it->second;
}

void FakePlatform::DebugOutput(const std::string& line) { DebugLines.push_back(line); }

void FakePlatform::ShowErrorBox(const std::string& caption, const std::string& message) {
  ErrorBoxes.emplace_back(caption, message);
}

// Hands over the collected lines and leaves the list empty, so each warning is taken once.
std::vector<std::string> FakePlatform::TakeWarnings() { return std::exchange(Warnings, {}); }

}  // namespace kaldo
