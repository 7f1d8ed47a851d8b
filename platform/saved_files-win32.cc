// Saved copies on Windows: under %LOCALAPPDATA%, which only the user (and the system) may write, so the
// folder takes the access rights of the user's profile.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/saved_files.h"
#include "platform/win32_handle.h"

namespace kaldo {

namespace {

// Makes folder and its missing parents.
bool MakeFolders(const std::string& folder) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t separator = folder.find_last_of("\\/");
  // Stops at a drive root ("C:") or the start of a UNC path.
  if (separator != std::string::npos && separator > 2 && !MakeFolders(folder.substr(0, separator))) return false;
  return CreateDirectoryA(folder.c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A temporary name of its own for each writer: the process, the thread and a counter.
std::string TemporaryName(const std::string& folder, const std::string& name, unsigned attempt) {
  return folder + "\\~" + name + "." + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(GetCurrentThreadId()) + "." + std::to_string(GetTickCount()) + "." +
         std::to_string(attempt) + ".tmp";
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const DWORD step = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + at, step, &written, nullptr) || written == 0) return false;
    at += written;
  }
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes,
                           bool dieHalfway) {
  if (folder.empty() || name.empty() || name.find_first_of("\\/:") != std::string::npos || !MakeFolders(folder))
    return false;
  std::string temporary;
  win32::TWinHandle file;
  for (unsigned attempt = 0; attempt < 16 && !file; ++attempt) {
    temporary = TemporaryName(folder, name, attempt);
    // CREATE_NEW: never into a file that another writer holds.
    file.Reset(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!file) return false;
  if (dieHalfway) {
    WriteAll(file.Get(), bytes.substr(0, bytes.size() / 2));
    TerminateProcess(GetCurrentProcess(), 86);
  }
  const bool written = WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
  const bool closed = file.Close();
  if (!written || !closed ||
      !MoveFileExA(temporary.c_str(), (folder + "\\" + name).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> ListRegularFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool RemoveFileIfPresent(const std::string& path) {
  return DeleteFileA(path.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

}  // namespace kaldo
