// The HTTP client of the Windows build: WinHTTP, loaded from the system folder when the first client is
// made (never from the program's folder or the current one, where a planted DLL could wait). winhttp.h
// serves only for the declarations and values; there is no import library.
//
// Each request runs on a worker thread of its own, in WinHTTP's synchronous mode, while the calling
// thread waits for it until the request's deadline and no longer. WinHTTP bounds most of its waits by
// the time-outs it is given, but not all of them: some replies (a chunk announced as FFFFFFFF bytes,
// for one) make a call read on and on for as long as the server trickles, and closing the handle does
// not end that call everywhere. A worker that is still inside WinHTTP at the deadline is left to finish
// on its own: it holds its own reference to everything it uses, stops at the next step it gets back,
// and the process ends soon after anyway.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/http_url.h"
#include "platform/win32_dll.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace kaldo {

namespace {

struct TWinHttpApi {
  decltype(&WinHttpOpen) Open = nullptr;
  decltype(&WinHttpConnect) Connect = nullptr;
  decltype(&WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&WinHttpSetOption) SetOption = nullptr;
  decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&WinHttpSetCredentials) SetCredentials = nullptr;
  decltype(&WinHttpAddRequestHeaders) AddRequestHeaders = nullptr;
  decltype(&WinHttpSendRequest) SendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&WinHttpQueryDataAvailable) QueryDataAvailable = nullptr;
  decltype(&WinHttpReadData) ReadData = nullptr;
  decltype(&WinHttpCrackUrl) CrackUrl = nullptr;
  decltype(&WinHttpCloseHandle) CloseHandle = nullptr;
};

HMODULE LoadSystemWinHttp() {
  // WinHTTP maps its certificate, TLS and crypto libraries on first use through delay-load imports, which
  // some loaders (Wine's) search from the program's folder first, whatever the process's default DLL
  // directories say. Mapped from the system folder beforehand, they are found already loaded.
  for (const wchar_t* name : {L"crypt32.dll", L"secur32.dll", L"bcrypt.dll"}) win32::LoadSystemLibrary(name);
  return win32::LoadSystemLibrary(L"winhttp.dll");
}

// The library's entry points, or null when it cannot be loaded. Loaded once, kept for the process.
const TWinHttpApi* WinHttpApi() {
  static const TWinHttpApi* api = []() -> const TWinHttpApi* {
    HMODULE module = LoadSystemWinHttp();
    if (!module) return nullptr;
    static TWinHttpApi loaded;
    auto get = [module](auto& fn, const char* name) {
      fn = win32::DllFunction<std::remove_reference_t<decltype(fn)>>(module, name);
      return fn != nullptr;
    };
    if (!get(loaded.Open, "WinHttpOpen") || !get(loaded.Connect, "WinHttpConnect") ||
        !get(loaded.OpenRequest, "WinHttpOpenRequest") || !get(loaded.SetOption, "WinHttpSetOption") ||
        !get(loaded.SetTimeouts, "WinHttpSetTimeouts") || !get(loaded.SetCredentials, "WinHttpSetCredentials") ||
        !get(loaded.AddRequestHeaders, "WinHttpAddRequestHeaders") ||
        !get(loaded.SendRequest, "WinHttpSendRequest") || !get(loaded.ReceiveResponse, "WinHttpReceiveResponse") ||
        !get(loaded.QueryHeaders, "WinHttpQueryHeaders") ||
        !get(loaded.QueryDataAvailable, "WinHttpQueryDataAvailable") || !get(loaded.ReadData, "WinHttpReadData") ||
        !get(loaded.CrackUrl, "WinHttpCrackUrl") || !get(loaded.CloseHandle, "WinHttpCloseHandle"))
      return nullptr;
    return &loaded;
  }();
  return api;
}

// Owns one WinHTTP handle (session, connection or request).
class TInternetHandle {
 public:
  TInternetHandle(const TWinHttpApi* api, HINTERNET handle) : api_(api), handle_(handle) {}
  TInternetHandle(const TInternetHandle&) = delete;
  TInternetHandle& operator=(const TInternetHandle&) = delete;
  ~TInternetHandle() {
    if (handle_) api_->CloseHandle(handle_);
  }
  HINTERNET Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const TWinHttpApi* api_;
  HINTERNET handle_;
};

// A condition is sent only when WinHTTP passes it on byte for byte as one header value: printable ASCII.
// A line break or another control character (from a damaged or forged saved copy) would start a header
// line of its own; other bytes would go through a code page conversion, and a tag that does not come back
// to the server exactly only costs a full reply.
bool IsSendableHeaderValue(const std::string& value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The value of a response header, as sent (WinHTTP hands out each byte of the header as one character),
// or empty when the reply has none.
std::string ResponseHeader(const TWinHttpApi& api, HINTERNET request, const wchar_t* name) {
  DWORD size = 0;
  api.QueryHeaders(request, WINHTTP_QUERY_CUSTOM, name, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!api.QueryHeaders(request, WINHTTP_QUERY_CUSTOM, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::string();
  value.resize(size / sizeof(wchar_t));
  std::string out;
  out.reserve(value.size());
  for (wchar_t c : value) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return out;
}

// The Content-Length the server announced: nullopt when there is none (or it is no number), and
// UINT64_MAX for a number too long to hold.
std::optional<uint64_t> AnnouncedLength(const TWinHttpApi& api, HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!api.QueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                        WINHTTP_NO_HEADER_INDEX))
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? std::optional<uint64_t>(UINT64_MAX) : std::nullopt;
  const size_t length = size / sizeof(wchar_t);
  if (length == 0) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
  }
  return value;
}

// How a WinHTTP error reads as a failure class.
THttpFailure FailureOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return THttpFailure::kRefused;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return THttpFailure::kNameNotResolved;
    case ERROR_WINHTTP_TIMEOUT:
      return THttpFailure::kTimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return THttpFailure::kTls;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return THttpFailure::kReset;
    default:
      return THttpFailure::kUnavailable;
  }
}

// One request, shared by the fetch that waits for it and the worker thread that runs it. Each holds a
// reference, so whichever leaves last frees it; the worker touches nothing else of the client's.
struct TRequestJob {
  const TWinHttpApi* Api = nullptr;
  std::string Url;
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  std::string IfNoneMatch, IfModifiedSince;
  TFetchBudget::TClock::time_point Deadline;
  // Set by the fetch when it gave up waiting: the worker stops at its next step and drops what it read.
  std::atomic<bool> Abandoned{false};
  // Written by the worker before it sets Done; read by the fetch only after its wait saw Done.
  THttpReply Reply;
  win32::TWinHandle Done{CreateEventA(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr)};
};

// Runs job to its end (its reply, or the failure that ended it) on the worker thread. Nothing here throws.
void RunRequest(TRequestJob& job) noexcept {
  const TWinHttpApi& api = *job.Api;
  THttpReply& reply = job.Reply;
  auto fail = [&reply](THttpFailure failure) { reply.Failure = failure; };
  auto failWithLastError = [&]() { fail(FailureOf(GetLastError())); };
  // Every step ends by the deadline: WinHTTP's own waits (30 s and 60 s by default, some without end)
  // are cut to what is left, and a server that completes each step in time but never the whole is
  // stopped between steps.
  auto outOfTime = [&job] { return job.Abandoned || TFetchBudget::TClock::now() >= job.Deadline; };
  try {
    const std::wstring address = win32::AnsiToWide(LowerUrlScheme(job.Url));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (address.empty() || !api.CrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
      return fail(THttpFailure::kUnavailable);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      return fail(THttpFailure::kUnavailable);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    std::wstring extra(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
    extra = extra.substr(0, extra.find(L'#'));  // a fragment is not part of the request
    path += extra;
    if (path.empty() || path[0] != L'/') path.insert(0, 1, L'/');

    // The proxy is what the fields say and nothing else; no system or per-user proxy configuration.
    std::wstring proxyName;
    if (!job.ProxyHost.empty()) {
      const unsigned port = ParseProxyPort(job.ProxyPort);
      if (port == 0) return fail(THttpFailure::kUnavailable);
      proxyName = win32::AnsiToWide(job.ProxyHost) + L":" + std::to_wstring(port);
    }
    TInternetHandle session(&api, api.Open(L"KALDO",
                                           proxyName.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                             : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                           proxyName.empty() ? WINHTTP_NO_PROXY_NAME : proxyName.c_str(),
                                           WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return failWithLastError();
    const int left = static_cast<int>(MillisecondsUntil(job.Deadline));
    if (!api.SetTimeouts(session.Get(), left, left, left, left)) return failWithLastError();
    TInternetHandle connection(&api, api.Connect(session.Get(), host.c_str(), parts.nPort, 0));
    if (!connection) return failWithLastError();
    TInternetHandle request(&api, api.OpenRequest(connection.Get(), L"GET", path.c_str(), L"HTTP/1.0",
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return failWithLastError();
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!api.SetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
      return failWithLastError();
    DWORD responseMs = static_cast<DWORD>(left);
    api.SetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);

    for (const auto& [name, value] : {std::pair<const wchar_t*, const std::string&>{L"If-None-Match", job.IfNoneMatch},
                                      {L"If-Modified-Since", job.IfModifiedSince}}) {
      if (!IsSendableHeaderValue(value)) continue;
      const std::wstring line = std::wstring(name) + L": " + std::wstring(value.begin(), value.end());
      if (!api.AddRequestHeaders(request.Get(), line.c_str(), static_cast<DWORD>(line.size()),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return failWithLastError();
    }

    const bool withCredentials = !proxyName.empty() && !job.ProxyUser.empty();
    const std::wstring user = withCredentials ? win32::AnsiToWide(job.ProxyUser) : std::wstring();
    const std::wstring password = withCredentials ? win32::AnsiToWide(job.ProxyPass) : std::wstring();
    DWORD code = 0;
    // With credentials set before the first send, Basic goes out at once; a proxy that still answers 407
    // gets them once more in reply to its challenge.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (withCredentials && !api.SetCredentials(request.Get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                                 user.c_str(), password.c_str(), nullptr))
        return failWithLastError();
      if (!api.SendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
          !api.ReceiveResponse(request.Get(), nullptr))
        return outOfTime() ? fail(THttpFailure::kTimedOut) : failWithLastError();
      if (outOfTime()) return fail(THttpFailure::kTimedOut);
      DWORD size = sizeof code;
      if (!api.QueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(THttpFailure::kReset);
      if (code != 407 || !withCredentials) break;
    }

    // A body announced larger than the limit is not read at all; any other is read up to the limit,
    // counted as it arrives.
    const std::optional<uint64_t> announced = AnnouncedLength(api, request.Get());
    if (announced && *announced > kMaxResponseBody) return fail(THttpFailure::kTooLarge);
    std::string received;
    char buffer[64 * 1024];
    for (;;) {
      DWORD ready = 0;
      if (!api.QueryDataAvailable(request.Get(), &ready))
        return outOfTime() ? fail(THttpFailure::kTimedOut) : failWithLastError();
      if (outOfTime()) return fail(THttpFailure::kTimedOut);
      if (ready == 0) break;
      DWORD read = 0;
      if (!api.ReadData(request.Get(), buffer, std::min<DWORD>(ready, sizeof buffer), &read))
        return outOfTime() ? fail(THttpFailure::kTimedOut) : failWithLastError();
      if (outOfTime()) return fail(THttpFailure::kTimedOut);
      if (read == 0) break;
      if (read > kMaxResponseBody - received.size()) return fail(THttpFailure::kTooLarge);
      received.append(buffer, read);
    }
    // A body shorter than announced was cut off on the way: a transport error, not a response.
    if (announced && received.size() != *announced) return fail(THttpFailure::kCutShort);
    reply.Status = static_cast<int>(code);
    reply.Body = std::move(received);
    reply.ETag = ResponseHeader(api, request.Get(), L"ETag");
    reply.LastModified = ResponseHeader(api, request.Get(), L"Last-Modified");
    reply.Failure = THttpFailure::kNone;
  } catch (const std::bad_alloc&) {
    reply = THttpReply{};
  }
}

DWORD WINAPI RequestThread(void* parameter) {
  // The thread's own reference to the job, handed over by the fetch that started it.
  std::unique_ptr<std::shared_ptr<TRequestJob>> held(static_cast<std::shared_ptr<TRequestJob>*>(parameter));
  TRequestJob& job = **held;
  RunRequest(job);
  if (job.Abandoned) job.Reply = THttpReply{};  // nobody will read it
  SetEvent(job.Done.Get());
  return 0;
}

class TWinHttpClient : public THttpClient {
 public:
  TWinHttpClient(const TWinHttpApi* api, std::shared_ptr<TFetchBudget> budget)
      : api_(api), budget_(std::move(budget)) {}

  THttpReply Fetch(const std::string& url, const THttpRequest& request) override {
    if (!api_) return {};
    return budget_->RunRequest(url, request, [&](TFetchBudget::TClock::time_point deadline) {
      return Fetch(url, request, deadline);
    });
  }

 private:
  // Starts the request on a worker and waits for it until deadline.
  THttpReply Fetch(const std::string& url, const THttpRequest& request, TFetchBudget::TClock::time_point deadline) {
    std::shared_ptr<TRequestJob> job;
    try {
      job = std::make_shared<TRequestJob>();
      job->Api = api_;
      job->Url = url;
      job->ProxyHost = ProxyHost;
      job->ProxyPort = ProxyPort;
      job->ProxyUser = ProxyUser;
      job->ProxyPass = ProxyPass;
      job->IfNoneMatch = request.IfNoneMatch;
      job->IfModifiedSince = request.IfModifiedSince;
      job->Deadline = deadline;
    } catch (const std::bad_alloc&) {
      return THttpReply{};
    }
    if (!job->Done) return THttpReply{};
    auto* workerRef = new (std::nothrow) std::shared_ptr<TRequestJob>(job);
    if (!workerRef) return THttpReply{};
    win32::TWinHandle worker(CreateThread(nullptr, 0, &RequestThread, workerRef, 0, nullptr));
    if (!worker) {
      delete workerRef;
      return THttpReply{};
    }
    for (;;) {
      const DWORD waited = WaitForSingleObject(job->Done.Get(), static_cast<DWORD>(MillisecondsUntil(deadline)));
      if (waited == WAIT_OBJECT_0) return std::move(job->Reply);
      // A wait may end a timer tick early; the deadline is what counts.
      if (waited != WAIT_TIMEOUT || TFetchBudget::TClock::now() >= deadline) break;
    }
    job->Abandoned = true;
    THttpReply timedOut;
    timedOut.Failure = THttpFailure::kTimedOut;
    return timedOut;
  }

  const TWinHttpApi* api_;
  std::shared_ptr<TFetchBudget> budget_;
};

}  // namespace

std::unique_ptr<THttpClient> CreateBackendHttpClient(std::shared_ptr<TFetchBudget> budget) {
  if (!budget) budget = std::make_shared<TFetchBudget>();
  return std::make_unique<TWinHttpClient>(WinHttpApi(), std::move(budget));
}

}  // namespace kaldo
