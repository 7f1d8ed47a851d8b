// The HTTP client of the POSIX build: libcurl, loaded with dlopen when the first client is made, so the
// launcher starts (and every fetch fails quietly) on a machine without it. curl.h serves only for the
// declarations and option values; the library is never linked.

#include <dlfcn.h>

#include <memory>
#include <string>
#include <type_traits>


#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/http_url.h"

#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

namespace kaldo {

namespace {

struct TCurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

// The library's entry points, or null when it cannot be loaded or initialised. Loaded once and kept for
// the life of the process.
const TCurlApi* CurlApi() {
  static const TCurlApi* api = []() -> const TCurlApi* {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static TCurlApi loaded;
    auto load = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    if (!load(loaded.global_init, "curl_global_init") || !load(loaded.easy_init, "curl_easy_init") ||
        !load(loaded.easy_setopt, "curl_easy_setopt") || !load(loaded.easy_perform, "curl_easy_perform") ||
        !load(loaded.easy_getinfo, "curl_easy_getinfo") || !load(loaded.easy_cleanup, "curl_easy_cleanup"))
      return nullptr;
    if (loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &loaded;
  }();
  return api;
}

// libcurl's write callback. Nothing may leave it by an exception (it returns into libcurl's C frames): a
// body beyond the limit, or memory that runs out, is reported by taking fewer bytes than offered, which
// ends the transfer with a write error.
size_t AppendBody(char* data, size_t size, size_t count, void* target) noexcept {
  auto& body = *static_cast<std::string*>(target);
  const size_t offered = size * count;
  try {
    if (offered > kMaxResponseBody - body.size()) return 0;
    body.append(data, offered);
    return offered;
  } catch (...) {
    return 0;
  }
}

class TCurlHttpClient : public THttpClient {
 public:
  TCurlHttpClient(const TCurlApi* api, std::shared_ptr<TFetchBudget> budget)
      : api_(api), budget_(std::move(budget)) {}

  THttpReply Fetch(const std::string& url, const THttpRequest&) override {
    THttpReply reply;
    if (!api_) return reply;
    if (budget_->Run(url, [&](TFetchBudget::TClock::time_point deadline) {
          return Fetch(url, deadline, reply.Status, reply.Body);
        }))
      reply.Failure = THttpFailure::kNone;
    return reply;
  }

 private:
  bool Fetch(const std::string& url, TFetchBudget::TClock::time_point deadline, int& status, std::string& body) {
    CURL* curl = api_->easy_init();
    if (!curl) return false;
    struct Cleanup {
      const TCurlApi* api;
      CURL* curl;
      ~Cleanup() { api->easy_cleanup(curl); }
    } cleanup{api_, curl};

    const std::string address = LowerUrlScheme(url);
    std::string received;
    auto set = [&](CURLoption option, auto value) { return api_->easy_setopt(curl, option, value) == CURLE_OK; };
    bool ok = set(CURLOPT_URL, address.c_str()) && set(CURLOPT_HTTPGET, 1L) &&
              set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) &&
              set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_VERBOSE, 0L) &&
              set(CURLOPT_NOPROGRESS, 1L) && set(CURLOPT_WRITEFUNCTION, &AppendBody) &&
              set(CURLOPT_WRITEDATA, static_cast<void*>(&received)) &&
              // An announced length over the limit ends the request before the body; AppendBody holds
              // every other body to it.
              set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBody)) &&
              set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
              // The proxy is what the registry says and nothing else: an empty string turns off the
              // proxy variables of the environment, and an empty exception list their NO_PROXY.
              set(CURLOPT_NOPROXY, "");
    if (!ok) return false;
    // Only the two schemes of a configuration address (libcurl before 7.85 lacks the option; it then
    // keeps its default set, and the loader hands over nothing but http and https anyway).
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (ProxyHost.empty()) {
      ok = set(CURLOPT_PROXY, "");
    } else {
      const long port = ParseProxyPort(ProxyPort);
      if (port == 0) return false;
      ok = set(CURLOPT_PROXY, ProxyHost.c_str()) && set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) &&
           set(CURLOPT_PROXYPORT, port);
      if (ok && !ProxyUser.empty())
        ok = set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC)) &&
             set(CURLOPT_PROXYUSERNAME, ProxyUser.c_str()) && set(CURLOPT_PROXYPASSWORD, ProxyPass.c_str());
    }
    // One deadline for everything from resolving to the last byte, however the server paces it.
    if (!ok || !set(CURLOPT_TIMEOUT_MS, MillisecondsUntil(deadline))) return false;

    if (api_->easy_perform(curl) != CURLE_OK) return false;
    long code = 0;
    if (api_->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0) return false;
    status = static_cast<int>(code);
    body = std::move(received);
    return true;
  }

  const TCurlApi* api_;
  std::shared_ptr<TFetchBudget> budget_;
};

}  // namespace

std::unique_ptr<THttpClient> CreateBackendHttpClient(std::shared_ptr<TFetchBudget> budget) {
  if (!budget) budget = std::make_shared<TFetchBudget>();
  return std::make_unique<TCurlHttpClient>(CurlApi(), std::move(budget));
}

}  // namespace kaldo
