#pragma once
// The file services behind the saved copies of fetched files, one implementation per backend
// (saved_files-posix.cc, saved_files-win32.cc). Paths here are the system's own (no backslash mapping);
// the platform class of the build translates and calls them.

#include <string>
#include <vector>

namespace kaldo {

// See TPlatform::ReplaceFile. dieHalfway (test builds only): the process ends, unannounced, once half of
// bytes are written to the temporary file, as a kill or a power cut would end it.
bool ReplaceFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes,
                           bool dieHalfway = false);
// See TPlatform::ListFiles.
std::vector<std::string> ListRegularFiles(const std::string& folder);
// See TPlatform::RemoveFile.
bool RemoveFileIfPresent(const std::string& path);

}  // namespace kaldo
