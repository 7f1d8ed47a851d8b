#include "config/remote_fetch.h"

#include "platform/platform.h"
#include "support/proxy_settings.h"

namespace kaldo {

namespace {

// The client of the last attempt and its response body stay together: the loader's stream points into it.
class THttpResponse : public TStreamOwner {
 public:
  explicit THttpResponse(std::unique_ptr<THttpClient> client) : Client(std::move(client)) {}
  std::unique_ptr<THttpClient> Client;
  std::string Document;
};

// One GET with the client's proxy values; true for a completed request with status 200.
bool Attempt(THttpResponse& response, const std::string& url) {
  int status = 0;
  return response.Client->Get(url, status, response.Document) && status == 200;
}

}  // namespace

const std::string* FetchRemote(TPlatform& platform, const std::string& url, std::unique_ptr<TStreamOwner>& owner) {
  auto response = std::make_unique<THttpResponse>(platform.CreateHttpClient());
  ApplyProxySettings(platform, *response->Client, url);
  const bool viaProxy = !response->Client->ProxyHost.empty();
  bool ok = Attempt(*response, url);
  if (!ok && viaProxy) {
    // The proxy failed: once more, directly, with a fresh client and without the proxy settings.
    response = std::make_unique<THttpResponse>(platform.CreateHttpClient());
    response->Client->ProxyHost.clear();
    ok = Attempt(*response, url);
  }
  const std::string* body = ok ? &response->Document : nullptr;
  owner = std::move(response);
  return body;
}

}  // namespace kaldo
