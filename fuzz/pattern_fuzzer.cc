// The proxy exception-pattern test against the plain model of the wildcard rule, and against the older
// first-occurrence rule, whose every match must still be one. The input is a URL, a NUL byte, and the
// pattern (without a NUL, the whole input serves as both, which tries patterns against themselves).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/proxy_settings.h"
#include "config/testing/pattern_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view url = input.substr(0, nul);
  const std::string_view pattern = nul == std::string_view::npos ? input : input.substr(nul + 1);
  // The model's table grows with the product of the lengths; longer pairs only take longer.
  if (url.size() * pattern.size() > 1 << 20) return 0;

  const bool got = kaldo::MatchesPattern(url, pattern);
  if (got != kaldo::testing_support::WildcardReference(url, pattern)) {
    std::fprintf(stderr, "pattern \"%.*s\" on \"%.*s\": matcher says %d, model says %d\n",
                 static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(url.size()), url.data(), got,
                 !got);
    std::abort();
  }
  if (!got && kaldo::testing_support::FirstOccurrenceReference(url, pattern)) {
    std::fprintf(stderr, "pattern \"%.*s\" on \"%.*s\" matched by the older rule only\n",
                 static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(url.size()), url.data());
    std::abort();
  }
  return 0;
}
