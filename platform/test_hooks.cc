#include "platform/test_hooks.h"

#ifdef KALDO_TEST_HOOKS
#include <charconv>
#include <string>

#include "platform/platform.h"
#endif

namespace kaldo {

#ifdef KALDO_TEST_HOOKS

namespace {

// Read through a volatile pointer, so that the name stays in the file as text: a compiler may otherwise
// build a known string from immediate operands, and the test that looks for hook names in the shipped
// files (tests/shipped_files_test.py), which checks that it finds them here, would lose its control.
const char* volatile kFetchDeadlineVariable = "KALDO_TEST_FETCH_DEADLINE_MS";

}  // namespace

std::optional<std::chrono::milliseconds> TestFetchDeadline(TPlatform& platform, std::chrono::milliseconds limit) {
  const auto text = platform.GetStartupEnv(kFetchDeadlineVariable);
  if (!text) return std::nullopt;
  long long ms = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
  if (ec != std::errc() || end != text->data() + text->size() || ms < 1 || ms > limit.count()) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

#else

std::optional<std::chrono::milliseconds> TestFetchDeadline(TPlatform&, std::chrono::milliseconds) {
  return std::nullopt;
}

#endif

}  // namespace kaldo
