// The HTTP client of the POSIX build: libcurl, loaded with dlopen when the first client is made, so the
// launcher starts (and every fetch fails quietly) on a machine without it. curl.h serves only for the
// declarations and option values; the library is never linked.

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/http_url.h"
#include "support/text.h"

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
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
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
        !load(loaded.easy_getinfo, "curl_easy_getinfo") || !load(loaded.easy_cleanup, "curl_easy_cleanup") ||
        !load(loaded.slist_append, "curl_slist_append") || !load(loaded.slist_free_all, "curl_slist_free_all"))
      return nullptr;
    if (loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &loaded;
  }();
  return api;
}

// What the callbacks of one transfer fill in.
struct TTransfer {
  std::string Body;
  bool OverLimit = false;  // the body went past kMaxResponseBody
  std::string ETag;
  std::string LastModified;
};

// libcurl's write callback. Nothing may leave it by an exception (it returns into libcurl's C frames): a
// body beyond the limit, or memory that runs out, is reported by taking fewer bytes than offered, which
// ends the transfer with a write error.
size_t AppendBody(char* data, size_t size, size_t count, void* target) noexcept {
  auto& transfer = *static_cast<TTransfer*>(target);
  const size_t offered = size * count;
  try {
    if (offered > kMaxResponseBody - transfer.Body.size()) {
      transfer.OverLimit = true;
      return 0;
    }
    transfer.Body.append(data, offered);
    return offered;
  } catch (...) {
    return 0;
  }
}

// The value of a header line when its name is name (ASCII case ignored), without the blanks and the line
// end around it.
bool HeaderLineValue(const std::string& line, std::string_view name, std::string& value) {
  const size_t length = name.size();
  if (line.size() <= length || line[length] != ':' || !StartsWithIgnoringAsciiCase(line, name)) return false;
  const size_t first = line.find_first_not_of(" \t", length + 1);
  const size_t last = line.find_last_not_of(" \t\r\n");
  value = first == std::string::npos || last < first ? "" : line.substr(first, last - first + 1);
  return true;
}

// libcurl's header callback, once for each header line of each response (a proxy's challenge comes before
// the real one): only the headers of the last response count. libcurl bounds the length of a line.
size_t TakeHeader(char* data, size_t size, size_t count, void* target) noexcept {
  auto& transfer = *static_cast<TTransfer*>(target);
  const size_t offered = size * count;
  try {
    const std::string line(data, offered);
    if (line.starts_with("HTTP/")) {
      transfer.ETag.clear();
      transfer.LastModified.clear();
    } else if (!HeaderLineValue(line, "ETag", transfer.ETag)) {
      HeaderLineValue(line, "Last-Modified", transfer.LastModified);
    }
    return offered;
  } catch (...) {
    return 0;
  }
}

// A condition is sent only when it is a single header value: a line break or another control character
// (from a damaged or forged saved copy) would start a header line of its own.
bool IsHeaderValue(const std::string& value) {
  if (value.empty()) return false;
  for (char c : value)
    if (IsAsciiControl(c)) return false;
  return true;
}

// How libcurl's result reads as a failure class.
THttpFailure FailureOf(CURLcode code, const TTransfer& transfer) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return THttpFailure::kRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return THttpFailure::kNameNotResolved;
    case CURLE_OPERATION_TIMEDOUT:
      return THttpFailure::kTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
      return THttpFailure::kTls;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
      return THttpFailure::kReset;
    case CURLE_PARTIAL_FILE:
      return THttpFailure::kCutShort;
    case CURLE_FILESIZE_EXCEEDED:
      return THttpFailure::kTooLarge;
    case CURLE_WRITE_ERROR:
      return transfer.OverLimit ? THttpFailure::kTooLarge : THttpFailure::kUnavailable;
    default:
      return THttpFailure::kUnavailable;
  }
}

class TCurlHttpClient : public THttpClient {
 public:
  TCurlHttpClient(const TCurlApi* api, std::shared_ptr<TFetchBudget> budget)
      : api_(api), budget_(std::move(budget)) {}

  THttpReply Fetch(const std::string& url, const THttpRequest& request) override {
    if (!api_) return {};
    return budget_->RunRequest(url, request, [&](TFetchBudget::TClock::time_point deadline) {
      return Fetch(url, request, deadline);
    });
  }

 private:
  THttpReply Fetch(const std::string& url, const THttpRequest& request, TFetchBudget::TClock::time_point deadline) {
    THttpReply reply;
    CURL* curl = api_->easy_init();
    if (!curl) return reply;
    curl_slist* headers = nullptr;
    struct Cleanup {
      const TCurlApi* api;
      CURL* curl;
      curl_slist*& headers;
      ~Cleanup() {
        api->easy_cleanup(curl);
        if (headers) api->slist_free_all(headers);
      }
    } cleanup{api_, curl, headers};

    const std::string address = LowerUrlScheme(url);
    TTransfer transfer;
    auto set = [&](CURLoption option, auto value) { return api_->easy_setopt(curl, option, value) == CURLE_OK; };
    bool ok = set(CURLOPT_URL, address.c_str()) && set(CURLOPT_HTTPGET, 1L) &&
              set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) &&
              set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_VERBOSE, 0L) &&
              set(CURLOPT_NOPROGRESS, 1L) && set(CURLOPT_WRITEFUNCTION, &AppendBody) &&
              set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer)) &&
              set(CURLOPT_HEADERFUNCTION, &TakeHeader) && set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer)) &&
              // An announced length over the limit ends the request before the body; AppendBody holds
              // every other body to it.
              set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBody)) &&
              set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
              // The proxy is what the registry says and nothing else: an empty string turns off the
              // proxy variables of the environment, and an empty exception list their NO_PROXY.
              set(CURLOPT_NOPROXY, "");
    if (!ok) return reply;
    // Only the two schemes of a configuration address (libcurl before 7.85 lacks the option; it then
    // keeps its default set, and the loader hands over nothing but http and https anyway).
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (ProxyHost.empty()) {
      ok = set(CURLOPT_PROXY, "");
    } else {
      const long port = ParseProxyPort(ProxyPort);
      if (port == 0) return reply;
      ok = set(CURLOPT_PROXY, ProxyHost.c_str()) && set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) &&
           set(CURLOPT_PROXYPORT, port);
      if (ok && !ProxyUser.empty())
        ok = set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC)) &&
             set(CURLOPT_PROXYUSERNAME, ProxyUser.c_str()) && set(CURLOPT_PROXYPASSWORD, ProxyPass.c_str());
    }
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"If-None-Match", request.IfNoneMatch},
                                      {"If-Modified-Since", request.IfModifiedSince}}) {
      if (!ok || !IsHeaderValue(value)) continue;
      curl_slist* more = api_->slist_append(headers, (std::string(name) + ": " + value).c_str());
      if (!more) return reply;
      headers = more;
    }
    if (ok && headers) ok = set(CURLOPT_HTTPHEADER, headers);
    // One deadline for everything from resolving to the last byte, however the server paces it.
    if (!ok || !set(CURLOPT_TIMEOUT_MS, MillisecondsUntil(deadline))) return reply;

    const CURLcode result = api_->easy_perform(curl);
    if (result != CURLE_OK) {
      reply.Failure = FailureOf(result, transfer);
      return reply;
    }
    long code = 0;
    if (api_->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0) {
      reply.Failure = THttpFailure::kReset;
      return reply;
    }
    reply.Failure = THttpFailure::kNone;
    reply.Status = static_cast<int>(code);
    reply.Body = std::move(transfer.Body);
    reply.ETag = std::move(transfer.ETag);
    reply.LastModified = std::move(transfer.LastModified);
    return reply;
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
