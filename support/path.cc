/*
 * Cuts and joins paths purely as text: nothing here asks the file system or resolves "." and "..".
 * No state is kept, and each function that yields text returns a string of its own, so the result
 * outlives its argument.
 */
#include "support/path.h"

#include "support/text.h"

namespace kaldo {

std::string PathJoin(std::string_view first, std::string_view second) {
  // Separators already inside the parts are not converted: "C:\a" and "b/c" give "C:\a\b/c".
  const char sep =
      (first.find('\\') != std::string_view::npos || second.find('\\') != std::string_view::npos) ? '\\' : '/';
  std::string out;
  if (!first.empty()) {
    out.assign(first);
    if (out.back() != sep) out += sep;
  }
  if (!second.empty()) {
    if (second.front() == sep && !first.empty())
      out.append(second.substr(1));
    else
      out.append(second);
  }
  // This also takes a separator that the first part brought along: "C:\" joined with empty text
  // gives "C:".
  if (!out.empty() && out.back() == sep) out.pop_back();
  return out;
}

std::string ExtractFileNameWin(std::string_view path) {
  const size_t cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool IsBatchFileName(std::string_view path) {
  const size_t end = path.find_last_not_of(". ");
  // The extension starts at end - 3, which would wrap around for a smaller end. For "a.bat. " end
  // is 4, and the four characters from 1 are ".bat".
  if (end == std::string_view::npos || end < 3) return false;
  const std::string extension = AsciiLower(path.substr(end - 3, 4));
  return extension == ".bat" || extension == ".cmd";
}

std::string SlashEnding(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string ExtractPathPart(std::string_view name) {
  const char sep = name.find('\\') != std::string_view::npos ? '\\' : '/';
  const size_t s = name.rfind(sep);
  const size_t c = name.rfind(':');
  size_t cut = std::string_view::npos;
  if (s != std::string_view::npos) cut = s;
  if (c != std::string_view::npos && (cut == std::string_view::npos || c > cut)) cut = c;
  return cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
}

std::string StubFileName(std::string_view path) {
#ifdef _WIN32
  return ExtractFileNameWin(path);
#else
  const size_t cut = path.find_last_of("\\:/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
#endif
}

}  // namespace kaldo
