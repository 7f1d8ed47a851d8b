/*
 * Stateless string helpers: both URL functions split at the first "://" and return text without
 * one unchanged.
 */
#include "platform/http_url.h"

#include <algorithm>
#include <charconv>

#include "support/text.h"

namespace kaldo {

std::string LowerUrlScheme(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return url;
  return AsciiLower(url.substr(0, colon)) + url.substr(colon);
}

std::string UrlForTrace(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return url;
  const size_t host = colon + 3;
  const size_t authorityEnd = std::min(url.find_first_of("/?#", host), url.size());
  const size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string::npos || at < host) return url;
  return url.substr(0, host) + url.substr(at + 1);
}

unsigned ParseProxyPort(const std::string& text) {
  unsigned port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars itself refuses empty text, signs, leading spaces and overflow; the end check adds
  // trailing text such as "80x".
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

}  // namespace kaldo
