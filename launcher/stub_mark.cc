/*
 * Searches only the head of a file for the mark, at any offset; an empty head yields false.
 */
#include "launcher/stub_mark.h"

#include <algorithm>

#include "platform/platform.h"

namespace kaldo {

bool IsLauncherFile(TPlatform& platform, const std::string& path) {
  const std::string head = platform.ReadFileHead(path, kStubMarkWindow);
  return std::search(head.begin(), head.end(), kStubMark.begin(), kStubMark.end()) != head.end();
}

}  // namespace kaldo
