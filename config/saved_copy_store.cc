#include "config/saved_copy_store.h"

#include <algorithm>

#include "platform/http_url.h"
#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

std::string PathOf(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// The copy in the file at path, read no further than the largest whole copy can be.
std::optional<TSavedCopy> ReadCopy(TPlatform& platform, const std::string& path, std::string& problem,
                                   uint64_t* size = nullptr) {
  const std::string bytes = platform.ReadFileHead(path, MaxSavedCopyFile() + 1);
  if (size) *size = bytes.size();
  if (bytes.size() > MaxSavedCopyFile()) {
    problem = "larger than any copy";
    return std::nullopt;
  }
  return DecodeSavedCopy(bytes, problem);
}

}  // namespace

std::optional<TSavedCopy> LoadSavedCopy(TPlatform& platform, const std::string& address, std::string& problem) {
  problem.clear();
  const std::string folder = platform.SavedCopiesFolder();
  if (folder.empty()) return std::nullopt;
  const std::string path = PathOf(folder, SavedCopyFileName(address));
  if (!platform.FileExists(path)) return std::nullopt;
  std::optional<TSavedCopy> copy = ReadCopy(platform, path, problem);
  if (copy && copy->Address != UrlForTrace(address)) {
    problem = "it is the copy of another address";
    return std::nullopt;
  }
  return copy;
}

bool StoreSavedCopy(TPlatform& platform, const std::string& address, TSavedCopy copy) {
  const std::string folder = platform.SavedCopiesFolder();
  if (folder.empty()) return false;
  // The header never holds a password that the address may carry.
  copy.Address = UrlForTrace(address);
  if (copy.Address.size() > 4096) return false;  // a reader would not take it back
  for (char c : copy.Address)
    if (IsAsciiControl(c)) return false;
  return platform.ReplaceFile(folder, SavedCopyFileName(address), EncodeSavedCopy(copy));
}

std::vector<TSavedCopyFile> ListSavedCopies(TPlatform& platform) {
  std::vector<TSavedCopyFile> files;
  const std::string folder = platform.SavedCopiesFolder();
  if (folder.empty()) return files;
  for (const std::string& name : platform.ListFiles(folder)) {
    if (!IsSavedCopyFileName(name)) continue;
    TSavedCopyFile file;
    file.Path = PathOf(folder, name);
    file.Copy = ReadCopy(platform, file.Path, file.Problem, &file.Size);
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const TSavedCopyFile& a, const TSavedCopyFile& b) {
    const std::string& left = a.Copy ? a.Copy->Address : a.Path;
    const std::string& right = b.Copy ? b.Copy->Address : b.Path;
    return left != right ? left < right : a.Path < b.Path;
  });
  return files;
}

}  // namespace kaldo
