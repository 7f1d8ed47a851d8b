#include "platform/win32_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "platform/win32_error_text.h"
#include "platform/win32_handle.h"
#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo::win32 {

namespace {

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

[[noreturn]] void ThrowOpenError(const std::string& path, DWORD error) {
  // The system's text ends with a line end; inside this sentence it would only add an empty line.
  std::string reason = SystemErrorText(error);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
  throw EFOpenError(FormatText(texts::kFileOpenError, {FullPath(path), reason}));
}

// Volume and file index of an existing file (not a folder). Opened without access rights, which needs no
// permission on the file and cannot collide with another handle's sharing.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  TWinHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info)) return false;
  return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // A folder is no file to read; CreateFile would refuse it with a misleading "access denied".
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  // Readers may share the file, writers may not: a configuration that is being written is not read
  // half-way.
  TWinHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) ThrowOpenError(path, GetLastError());
  // Only a file on disk is read: a pipe or a device could keep the read waiting or never end. Its size is
  // checked first and the read stops one byte past the limit all the same.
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

std::string ReadFileHead(const std::string& path, size_t maxBytes) {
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

bool IsSameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  if (!FileIdentity(a, infoA) || !FileIdentity(b, infoB)) return false;
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
         infoA.nFileIndexLow == infoB.nFileIndexLow;
}

std::string GetCurrentDir() {
  auto dir = ReadSized([](char* buf, DWORD size) { return GetCurrentDirectoryA(size, buf); });
  return dir ? *dir : std::string();
}

std::string GetOwnExePath() {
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

std::string FullPath(const std::string& path) {
  auto full = ReadSized([&](char* buf, DWORD size) { return GetFullPathNameA(path.c_str(), size, buf, nullptr); });
  return full ? *full : path;
}

}  // namespace kaldo::win32
