// Read access only, and nothing is created: a configuration (perhaps fetched over plain HTTP) must not be
// able to make keys such as a scheme's Shell\Open\command, which change what Windows starts.

#include "platform/win32_registry.h"

#include <windows.h>

#include <optional>

#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo::win32 {

namespace {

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

std::string StripLeadingBackslashes(const std::string& path) {
  size_t start = path.find_first_not_of('\\');
  return start == std::string::npos ? std::string() : path.substr(start);
}

class TWin32RegIniFile : public TRegIniFile {
 public:
  explicit TWin32RegIniFile(const std::string& key) {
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
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(FormatText(texts::kRegInvalidType, {name}));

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

}  // namespace

std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key) {
  return std::make_unique<TWin32RegIniFile>(key);
}

}  // namespace kaldo::win32
