#include "support/command_walker.h"

namespace kaldo {

std::vector<std::u16string> WalkCommandLine(std::u16string_view line) {
  std::vector<std::u16string> tokens;
  constexpr size_t kNone = std::u16string_view::npos;
  size_t start = kNone;  // start of the open token
  bool quoted = false;
  size_t pos = 0;
  auto emit = [&] {
    tokens.emplace_back(line.substr(start, pos - start));
    start = kNone;
    quoted = false;
  };
  // The command line ends at its terminating NUL, wherever the view ends.
  const size_t end = std::min(line.find(u'\0'), line.size());
  for (; pos < end; ++pos) {
    const char16_t c = line[pos];
    if (c == u' ') {
      if (start != kNone && !quoted) emit();
    } else if (c == u'"' && pos + 1 < end && line[pos + 1] == u'"') {
      ++pos;  // a doubled quote neither opens nor ends a token, and stays in an open one
    } else if (c == u'"') {
      if (quoted) {
        emit();
      } else if (start == kNone) {
        start = pos + 1;
        quoted = true;
      } else {
        emit();  // an unquoted token ends here; the quote itself is dropped
      }
    } else if (start == kNone) {
      start = pos;
    }
  }
  if (start != kNone) emit();
  return tokens;
}

}  // namespace kaldo
