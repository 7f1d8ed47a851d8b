#include "launcher/saved_copy_settings.h"

#include <algorithm>
#include <charconv>

#include "config/load_session.h"
#include "config/web_ini_file.h"
#include "support/text.h"

namespace kaldo {

namespace {

constexpr int kDefaultFailoverSeconds = 4;
constexpr int kMinFailoverSeconds = 1;
// Beyond this the fetch's own limit of 90 s ends it first anyway.
constexpr int kMaxFailoverSeconds = 90;

}  // namespace

int FailoverSeconds(const std::string& text) {
  const std::string number(TrimSpaceAndTab(text));
  long long value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || end != number.data() + number.size()) return kDefaultFailoverSeconds;
  // A number too large for the type is still a number: a long time, held to the upper bound.
  if (ec == std::errc::result_out_of_range) return number[0] == '-' ? kMinFailoverSeconds : kMaxFailoverSeconds;
  if (ec != std::errc()) return kDefaultFailoverSeconds;
  return static_cast<int>(std::clamp<long long>(value, kMinFailoverSeconds, kMaxFailoverSeconds));
}

void ApplySavedCopySettings(TWebIniFile& root, TLoadSession& session) {
  session.SavedCopies = TrimSpaceAndTab(root.ReadString("INIT", "SavedCopies", "")) == "1";
  if (!session.SavedCopies) return;
  session.FailoverAfter = std::chrono::seconds(FailoverSeconds(root.ReadString("INIT", "FailoverAfter", "")));
}

}  // namespace kaldo
