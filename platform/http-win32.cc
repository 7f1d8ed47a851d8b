// The HTTP client of the Windows build: WinHTTP, loaded from the system folder when the first client is
// made (never from the program's folder or the current one, where a planted DLL could wait). winhttp.h
// serves only for the declarations and values; there is no import library.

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

namespace kaldo {

namespace {

struct TWinHttpApi {
  decltype(&WinHttpOpen) Open = nullptr;
  decltype(&WinHttpConnect) Connect = nullptr;
  decltype(&WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&WinHttpSetOption) SetOption = nullptr;
  decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&WinHttpSetCredentials) SetCredentials = nullptr;
  decltype(&WinHttpSetStatusCallback) SetStatusCallback = nullptr;
  decltype(&WinHttpSendRequest) SendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&WinHttpQueryDataAvailable) QueryDataAvailable = nullptr;
  decltype(&WinHttpReadData) ReadData = nullptr;
  decltype(&WinHttpCrackUrl) CrackUrl = nullptr;
  decltype(&WinHttpCloseHandle) CloseHandle = nullptr;
};

HMODULE LoadSystemLibrary(const char* name) {
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module) return module;
  // Systems without the search flags refuse it: name the file in the system folder instead.
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryExA((std::string(folder, length) + "\\" + name).c_str(), nullptr,
                        LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemWinHttp() {
  // WinHTTP maps its certificate, TLS and crypto libraries on first use through delay-load imports, which
  // some loaders (Wine's) search from the program's folder first, whatever the process's default DLL
  // directories say. Mapped from the system folder beforehand, they are found already loaded.
  for (const char* name : {"crypt32.dll", "secur32.dll", "bcrypt.dll"}) LoadSystemLibrary(name);
  return LoadSystemLibrary("winhttp.dll");
}

// The library's entry points, or null when it cannot be loaded. Loaded once, kept for the process.
const TWinHttpApi* WinHttpApi() {
  static const TWinHttpApi* api = []() -> const TWinHttpApi* {
    HMODULE module = LoadSystemWinHttp();
    if (!module) return nullptr;
    static TWinHttpApi loaded;
    auto get = [module](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(module, name)));
      return fn != nullptr;
    };
    if (!get(loaded.Open, "WinHttpOpen") || !get(loaded.Connect, "WinHttpConnect") ||
        !get(loaded.OpenRequest, "WinHttpOpenRequest") || !get(loaded.SetOption, "WinHttpSetOption") ||
        !get(loaded.SetTimeouts, "WinHttpSetTimeouts") || !get(loaded.SetCredentials, "WinHttpSetCredentials") ||
        !get(loaded.SetStatusCallback, "WinHttpSetStatusCallback") ||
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

// 8-bit text of the ANSI code page as UTF-16.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// The meeting point of one request with the WinHTTP threads that complete its steps (the session runs
// asynchronously, so that a fetch can leave at its deadline whatever the server does). It is released
// twice, by the fetch when it leaves and by the status callback on HANDLE_CLOSING, the last notification
// WinHTTP sends for the request handle; the second release frees it. A read still pending when the fetch
// gives up writes into Buffer, which therefore lives until WinHTTP is done with the handle.
class TRequestState {
 public:
  static constexpr DWORD kBufferSize = 64 * 1024;

  static TRequestState* Make() {
    auto* state = new (std::nothrow) TRequestState;
    if (state && !state->Event) {
      delete state;
      return nullptr;
    }
    return state;
  }
  void AddRef() { refs_.fetch_add(1); }
  void Release() {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

  HANDLE Event = CreateEventA(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
  // Written by the callback before it sets Event, read by the fetch after its wait returned.
  DWORD Completed = 0;  // the notification of the step that ended
  DWORD Bytes = 0;      // DATA_AVAILABLE: bytes ready; READ_COMPLETE: bytes read
  char Buffer[kBufferSize];

 private:
  TRequestState() = default;
  ~TRequestState() {
    if (Event) CloseHandle(Event);
  }
  std::atomic<int> refs_{1};
};

// Runs on WinHTTP's threads and returns into them: nothing here throws.
void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) noexcept {
  auto* state = reinterpret_cast<TRequestState*>(context);
  if (!state) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      state->Release();
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      state->Bytes = info ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state->Bytes = infoLength;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      break;
    default:
      return;
  }
  state->Completed = status;
  SetEvent(state->Event);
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

class TWinHttpClient : public THttpClient {
 public:
  TWinHttpClient(const TWinHttpApi* api, std::shared_ptr<TFetchBudget> budget)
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
    const std::wstring address = Widen(LowerUrlScheme(url));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (address.empty() || !api_->CrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
      return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    std::wstring extra(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
    extra = extra.substr(0, extra.find(L'#'));  // a fragment is not part of the request
    path += extra;
    if (path.empty() || path[0] != L'/') path.insert(0, 1, L'/');

    // The proxy is what the fields say and nothing else; no system or per-user proxy configuration.
    std::wstring proxyName;
    if (!ProxyHost.empty()) {
      const unsigned port = ParseProxyPort(ProxyPort);
      if (port == 0) return false;
      proxyName = Widen(ProxyHost) + L":" + std::to_wstring(port);
    }
    TInternetHandle session(api_, api_->Open(L"KALDO",
                                             proxyName.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                               : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                             proxyName.empty() ? WINHTTP_NO_PROXY_NAME : proxyName.c_str(),
                                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return false;
    // WinHTTP's own waits (30 s and 60 s by default, some without end) end with the deadline as well, so
    // that its threads do not keep working long after the fetch has given up.
    const int left = static_cast<int>(MillisecondsUntil(deadline));
    if (!api_->SetTimeouts(session.Get(), left, left, left, left)) return false;
    TInternetHandle connection(api_, api_->Connect(session.Get(), host.c_str(), parts.nPort, 0));
    if (!connection) return false;
    TInternetHandle request(api_, api_->OpenRequest(connection.Get(), L"GET", path.c_str(), L"HTTP/1.0",
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return false;
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!api_->SetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable)) return false;
    DWORD responseMs = static_cast<DWORD>(left);
    api_->SetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);

    // The fetch's hold on the state; WinHTTP's own hold keeps it alive for steps still pending when the
    // request handle is closed on the way out.
    struct TStateRef {
      TRequestState* state;
      ~TStateRef() {
        if (state) state->Release();
      }
    } ref{TRequestState::Make()};
    TRequestState* state = ref.state;
    if (!state) return false;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state);
    if (!api_->SetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        api_->SetStatusCallback(request.Get(), &OnRequestStatus,
                                WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return false;
    state->AddRef();  // the callback's, released on HANDLE_CLOSING
    // Each step is started, then waited for until the deadline, which also ends a server that completes
    // every step in time but never the whole. Leaving closes the request, which ends whatever step is
    // still pending.
    auto await = [&](DWORD notification) {
      for (;;) {
        const DWORD waited = WaitForSingleObject(state->Event, static_cast<DWORD>(MillisecondsUntil(deadline)));
        const bool inTime = TFetchBudget::TClock::now() < deadline;
        if (waited == WAIT_OBJECT_0) return inTime && state->Completed == notification;
        // A wait may end a timer tick early; the deadline is what counts.
        if (waited != WAIT_TIMEOUT || !inTime) return false;
      }
    };

    const bool withCredentials = !proxyName.empty() && !ProxyUser.empty();
    const std::wstring user = withCredentials ? Widen(ProxyUser) : std::wstring();
    const std::wstring password = withCredentials ? Widen(ProxyPass) : std::wstring();
    DWORD code = 0;
    // With credentials set before the first send, Basic goes out at once; a proxy that still answers 407
    // gets them once more in reply to its challenge.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (withCredentials && !api_->SetCredentials(request.Get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                                   user.c_str(), password.c_str(), nullptr))
        return false;
      if (!api_->SendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                             context) ||
          !await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) || !api_->ReceiveResponse(request.Get(), nullptr) ||
          !await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE))
        return false;
      DWORD size = sizeof code;
      if (!api_->QueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
      if (code != 407 || !withCredentials) break;
    }

    // A body announced larger than the limit is not read at all; any other is read up to the limit.
    const std::optional<uint64_t> announced = AnnouncedLength(*api_, request.Get());
    if (announced && *announced > kMaxResponseBody) return false;
    std::string received;
    for (;;) {
      if (!api_->QueryDataAvailable(request.Get(), nullptr) || !await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE))
        return false;
      if (state->Bytes == 0) break;
      const DWORD want = std::min(state->Bytes, TRequestState::kBufferSize);
      if (!api_->ReadData(request.Get(), state->Buffer, want, nullptr) ||
          !await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE))
        return false;
      const DWORD read = std::min(state->Bytes, want);
      if (read == 0) break;
      if (read > kMaxResponseBody - received.size()) return false;
      try {
        received.append(state->Buffer, read);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    // A body shorter than announced was cut off on the way: a transport error, not a response.
    if (announced && received.size() != *announced) return false;
    status = static_cast<int>(code);
    body = std::move(received);
    return true;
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
