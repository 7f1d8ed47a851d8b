// Saved copies on POSIX. They decide what a launcher starts, so they are the user's alone: every folder
// made on the way is 0700 and every copy 0600 (mkstemp's mode), whatever the umask says.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/saved_files.h"

namespace kaldo {

namespace {

// Makes folder and its missing parents, each new one 0700.
bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Makes a rename in folder last across a power cut; a failure here leaves the new file in place anyway.
void FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes,
                           bool dieHalfway) {
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos || !MakeFolders(folder)) return false;
  // A name of its own for every writer (mkstemp), so that two launches saving at once never write into
  // one temporary file; the leading dot keeps it out of the listing of copies.
  std::string temporary = folder + "/." + name + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  if (dieHalfway) {
    WriteAll(fd, bytes.substr(0, bytes.size() / 2));
    _exit(86);
  }
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  FlushFolder(folder);
  return true;
}

std::vector<std::string> ListRegularFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool RemoveFileIfPresent(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace kaldo
