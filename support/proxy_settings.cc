#include "support/proxy_settings.h"

#include <charconv>
#include <memory>

#include "platform/platform.h"
#include "support/security.h"
#include "support/text.h"

namespace kaldo {

namespace {

constexpr std::string_view kSpecial = "%_\\";

// The exception count: a decimal integer; anything else (or nothing) counts as 0.
int ExceptionCount(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  const char* first = text->data();
  const char* last = first + text->size();
  if (*first == '+') ++first;  // "+3" is an integer as well; from_chars takes only "-"
  int count = 0;
  auto [end, ec] = std::from_chars(first, last, count);
  if (ec != std::errc() || end != last) return 0;
  return count;
}

}  // namespace

bool MatchesPattern(std::string_view url, std::string_view pattern) {
  size_t pos = 0;       // the position in url
  bool search = false;  // the next segment may stand anywhere at or after pos
  size_t p = 0;         // the position in pattern
  if (!pattern.empty() && pattern[0] == '%') {
    p = 1;
    search = true;
  }
  // Matches one literal segment at pos (or at its first occurrence after pos while searching).
  auto matchSegment = [&](std::string_view segment) {
    if (segment.empty()) return true;
    if (search) {
      const size_t found = url.find(segment, pos);
      if (found == std::string_view::npos) return false;
      pos = found;
      search = false;
    } else if (url.substr(pos, segment.size()) != segment) {
      return false;
    }
    pos += segment.size();
    return true;
  };
  for (;;) {
    const size_t special = pattern.find_first_of(kSpecial, p);
    if (special == std::string_view::npos) {
      const std::string_view segment = pattern.substr(p);
      if (segment.empty()) return search || pos >= url.size();
      size_t at = pos;
      if (search) {
        at = url.find(segment, pos);
        if (at == std::string_view::npos) return false;
      }
      return url.substr(at) == segment;
    }
    if (!matchSegment(pattern.substr(p, special - p))) return false;
    switch (pattern[special]) {
      case '%':
        search = true;
        p = special + 1;
        break;
      case '_':
        search = false;
        if (pos >= url.size()) return false;
        ++pos;
        p = special + 1;
        break;
      default:  // backslash: the next pattern character is literal
        if (special + 1 >= pattern.size()) return false;
        if (!matchSegment(pattern.substr(special + 1, 1))) return false;
        search = false;
        p = special + 2;
        break;
    }
  }
}

void ReadProxyValues(TRegIniFile& proxyKey, std::string_view suffix, THttpClient& client) {
  const std::string s(suffix);
  if (auto host = proxyKey.ReadString("", "ProxyHost" + s)) client.ProxyHost = *host;
  if (auto port = proxyKey.ReadString("", "ProxyPort" + s)) client.ProxyPort = *port;
  if (auto user = proxyKey.ReadString("", "ProxyUser" + s)) client.ProxyUser = *user;
  // An absent password keeps the client's own; enciphering and deciphering it would give it back
  // unchanged under a key, and would lose it when the installation has none.
  if (auto stored = proxyKey.ReadString("", "ProxyPass" + s)) client.ProxyPass = GlobalSecurity().Decrypt(*stored);
}

void ApplyProxySettings(TPlatform& platform, THttpClient& client, const std::string& url) {
  const std::string u = AsciiLower(url);
  if (u.starts_with("http://localhost") || u.starts_with("http://127.0.0.1")) return;

  // Opening the subkey itself creates \SOFTWARE\ORVANTEK and its PROXY subkey when they are missing; the
  // reader closes it when it goes out of scope, on the error path as well.
  const std::unique_ptr<TRegIniFile> key = platform.OpenUserRegistry("\\SOFTWARE\\ORVANTEK\\PROXY");
  const int count = ExceptionCount(key->ReadString("", "EXCEPTION"));
  for (int n = 0; n < count; ++n) {
    const std::string suffix = "." + std::to_string(n);
    const std::string pattern = key->ReadString("", "EXCEPTION" + suffix).value_or("");
    if (!pattern.empty() && MatchesPattern(u, pattern)) {
      ReadProxyValues(*key, suffix, client);
      return;
    }
  }
  ReadProxyValues(*key, "", client);
}

}  // namespace kaldo
