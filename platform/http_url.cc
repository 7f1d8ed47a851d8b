#include "platform/http_url.h"

#include <charconv>

#include "support/text.h"

namespace kaldo {

std::string LowerUrlScheme(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return url;
  return AsciiLower(url.substr(0, colon)) + url.substr(colon);
}

unsigned ParseProxyPort(const std::string& text) {
  unsigned port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

}  // namespace kaldo
