// The HTTP client of the Windows build: WinHTTP, loaded from the system folder when the first client is
// made (never from the program's folder or the current one, where a planted DLL could wait). winhttp.h
// serves only for the declarations and values; there is no import library.

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <charconv>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/http_backend.h"
#include "platform/http_url.h"
#include "platform/http_backend_testing.h"

namespace kaldo {

namespace {

std::atomic<DWORD> readTimeoutMs{90 * 1000};

struct TWinHttpApi {
  decltype(&WinHttpOpen) Open = nullptr;
  decltype(&WinHttpConnect) Connect = nullptr;
  decltype(&WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&WinHttpSetOption) SetOption = nullptr;
  decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&WinHttpSetCredentials) SetCredentials = nullptr;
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



class TWinHttpClient : public THttpClient {
 public:
  explicit TWinHttpClient(const TWinHttpApi* api) : api_(api) {}

  bool Get(const std::string& url, int& status, std::string& body) override {
    if (!api_) return false;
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
                                             WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return false;
    // Resolve, connect and send keep WinHTTP's defaults; every wait for the server's data is bounded.
    const int readMs = static_cast<int>(readTimeoutMs.load());
    if (!api_->SetTimeouts(session.Get(), 0, 60000, 30000, readMs)) return false;
    TInternetHandle connection(api_, api_->Connect(session.Get(), host.c_str(), parts.nPort, 0));
    if (!connection) return false;
    TInternetHandle request(api_, api_->OpenRequest(connection.Get(), L"GET", path.c_str(), L"HTTP/1.0",
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return false;
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!api_->SetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable)) return false;
    DWORD responseMs = readTimeoutMs.load();
    api_->SetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);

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
      if (!api_->SendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
          !api_->ReceiveResponse(request.Get(), nullptr))
        return false;
      DWORD size = sizeof code;
      if (!api_->QueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
      if (code != 407 || !withCredentials) break;
    }

    std::string received;
    for (;;) {
      DWORD available = 0;
      if (!api_->QueryDataAvailable(request.Get(), &available)) return false;
      if (available == 0) break;
      const size_t at = received.size();
      received.resize(at + available);
      DWORD read = 0;
      if (!api_->ReadData(request.Get(), received.data() + at, available, &read)) return false;
      received.resize(at + read);
      if (read == 0) break;
    }
    // A body shorter than announced was cut off on the way: a transport error, not a response.
    DWORD length = 0;
    DWORD size = sizeof length;
    if (api_->QueryHeaders(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX) &&
        received.size() != length)
      return false;
    status = static_cast<int>(code);
    body = std::move(received);
    return true;
  }

 private:
  const TWinHttpApi* api_;
};

}  // namespace

void SetHttpReadTimeoutForTesting(int seconds) { readTimeoutMs = static_cast<DWORD>(seconds) * 1000; }

std::unique_ptr<THttpClient> CreateBackendHttpClient() { return std::make_unique<TWinHttpClient>(WinHttpApi()); }

}  // namespace kaldo
