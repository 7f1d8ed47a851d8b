#include "config/proxy_settings.h"

#include <charconv>
#include <memory>

#include "config/settings.h"
#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

// The exception count: a decimal integer; anything else (or nothing) counts as 0, more than
// kMaxExceptionEntries as that many, since each entry costs a registry read for every fetch.
int ExceptionCount(TPlatform& platform, const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  const char* first = text->data();
  const char* last = first + text->size();
  if (*first == '+') ++first;  // "+3" is an integer as well; from_chars takes only "-"
  int count = 0;
  auto [end, ec] = std::from_chars(first, last, count);
  if (ec != std::errc() || end != last) return 0;
  if (count > kMaxExceptionEntries) {
    platform.DebugOutput("proxy: EXCEPTION is " + std::to_string(count) + "; only the first " +
                         std::to_string(kMaxExceptionEntries) + " entries are read");
    return kMaxExceptionEntries;
  }
  return count;
}

}  // namespace

// Greedy wildcard matching: literals and "_" advance both texts; at a "%" the match first tries the empty
// run and remembers where; on a mismatch it returns to the last "%" and lets its run take one character
// more. Returning to an earlier "%" never helps, since the last one can absorb whatever the earlier one
// would, so this finds a match whenever one exists, in at most url x pattern steps and no recursion.
bool MatchesPattern(std::string_view url, std::string_view pattern) {
  for (size_t j = 0; j < pattern.size(); ++j)
    if (pattern[j] == '\\' && ++j == pattern.size()) return false;  // ends inside an escape

  constexpr size_t kNone = std::string_view::npos;
  size_t i = 0, j = 0;
  size_t resume = kNone;  // the pattern position after the last "%" passed
  size_t runEnd = 0;      // where that "%"'s run ends in url for now
  while (i < url.size()) {
    if (j < pattern.size() && pattern[j] == '%') {
      resume = ++j;
      runEnd = i;
      continue;
    }
    if (j < pattern.size()) {
      const bool escaped = pattern[j] == '\\';
      const char want = pattern[j + escaped];
      if ((!escaped && want == '_') || want == url[i]) {
        ++i;
        j += escaped ? 2 : 1;
        continue;
      }
    }
    if (resume == kNone) return false;
    j = resume;
    i = ++runEnd;
  }
  while (j < pattern.size() && pattern[j] == '%') ++j;
  return j == pattern.size();
}

void ReadProxyValues(TRegIniFile& proxyKey, std::string_view suffix, const TSettings& settings, THttpClient& client) {
  const std::string s(suffix);
  if (auto host = proxyKey.ReadString("", "ProxyHost" + s)) client.ProxyHost = *host;
  if (auto port = proxyKey.ReadString("", "ProxyPort" + s)) client.ProxyPort = *port;
  if (auto user = proxyKey.ReadString("", "ProxyUser" + s)) client.ProxyUser = *user;
  // An absent password keeps the client's own; enciphering and deciphering it would give it back
  // unchanged under a key, and would lose it when the installation has none.
  if (auto stored = proxyKey.ReadString("", "ProxyPass" + s)) client.ProxyPass = settings.Cipher().Decrypt(*stored);
}

void ApplyProxySettings(TPlatform& platform, const TSettings& settings, THttpClient& client, const std::string& url) {
  const std::string u = AsciiLower(url);
  if (u.starts_with("http://localhost") || u.starts_with("http://127.0.0.1")) return;

  // The reader closes the key when it goes out of scope, on the error path as well. A missing key reads as
  // an empty one: a direct request.
  const std::unique_ptr<TRegIniFile> key = platform.OpenUserRegistry("\\SOFTWARE\\ORVANTEK\\PROXY");
  const int count = ExceptionCount(platform, key->ReadString("", "EXCEPTION"));
  for (int n = 0; n < count; ++n) {
    std::string suffix(1, '.');
    suffix += std::to_string(n);  // not "." + std::to_string(n): GCC 12 warns falsely (-Wrestrict) on that
    const std::string pattern = key->ReadString("", "EXCEPTION" + suffix).value_or("");
    if (!pattern.empty() && MatchesPattern(u, pattern)) {
      ReadProxyValues(*key, suffix, settings, client);
      return;
    }
  }
  ReadProxyValues(*key, "", settings, client);
}

}  // namespace kaldo
