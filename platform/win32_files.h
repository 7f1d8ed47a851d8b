#pragma once
// Files and folders for the Windows backend, by their names in the ANSI code page. See TPlatform's file
// section for the contracts.

#include <cstddef>
#include <optional>
#include <string>

namespace kaldo::win32 {

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// TPlatform::ReadFile.
std::optional<std::string> ReadWholeFile(const std::string& path);
std::string ReadFileHead(const std::string& path, size_t maxBytes);
bool IsSameFile(const std::string& a, const std::string& b);
std::string GetCurrentDir();
std::string GetOwnExePath();
// The full path of path against the current folder, as the system makes it; path itself when it cannot.
std::string FullPath(const std::string& path);

}  // namespace kaldo::win32
