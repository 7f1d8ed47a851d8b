// stubctl match / proxy: the proxy decision of a remote fetch, without fetching anything.

#include <cstdio>

#include "config/proxy_settings.h"
#include "platform/platform.h"
#include "support/text.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

namespace {

// Stands for the fresh client of a fetch: the same default proxy fields, and no network library loaded.
class TOfflineHttpClient : public THttpClient {
 public:
  THttpReply Fetch(const std::string&, const THttpRequest&) override { return {}; }
};

}  // namespace

int Match(TPlatform&, const TSettings&, const Args& args) {
  if (args.size() != 2) return Fail(2, "usage: stubctl match URL PATTERN");
  // The proxy settings test patterns against the lower-cased URL; so does this answer.
  const bool match = MatchesPattern(AsciiLower(args[0]), args[1]);
  std::printf("%s\n", match ? "match" : "no match");
  return match ? 0 : 1;
}

int Proxy(TPlatform& platform, const TSettings& settings, const Args& args) {
  if (args.size() != 1) return Fail(2, "usage: stubctl proxy URL");
  TOfflineHttpClient client;
  ApplyProxySettings(platform, settings, client, args[0]);
  PrintLine("ProxyHost: " + client.ProxyHost);
  PrintLine("ProxyPort: " + client.ProxyPort);
  PrintLine("ProxyUser: " + client.ProxyUser);
  // Only whether there is a password; its text stays inside the client.
  std::printf("ProxyPass: %s\n", client.ProxyPass.empty() ? "empty" : "set");
  return 0;
}

}  // namespace kaldo::stubctl
