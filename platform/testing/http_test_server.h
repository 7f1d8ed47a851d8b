#pragma once
// A scripted HTTP server on the loopback interface for the tests of the HTTP backends (only test files
// include this). It answers each connection with the raw bytes given for the request's target, so a test
// controls the exact reply (chunked, redirect, cut short, not HTTP at all), and it records the head of
// every request it receives. A reply may also be made while it is sent: paced (a few bytes at a time, with
// pauses) or large (a piece repeated), and the server counts how much of it went out before the client hung
// up. One thread, one connection at a time, each closed after its reply.
//
// Windows: Winsock is loaded at run time, so the test program needs no import library beyond the
// backend's own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kaldo::http_testing {

class TestHttpServer {
 public:
  // The reply that is none: the connection stays open, unanswered, until the server stops.
  static constexpr const char* kStall = "";

  // A reply: Head at once; then Piece again and again until PieceBytes of it went out (the last copy cut
  // short), in sends of at most Step bytes (0: no limit) each followed by Pause; then Tail at once. Made from
  // a text, it is that text sent at once.
  struct Reply {
    Reply() = default;
    Reply(std::string bytes) : Head(std::move(bytes)) {}  // NOLINT: a raw reply is the common case
    Reply(const char* bytes) : Head(bytes) {}             // NOLINT
    Reply(std::string head, std::string piece, uint64_t pieceBytes, std::string tail = "", size_t step = 0,
          std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : Head(std::move(head)), Piece(std::move(piece)), PieceBytes(pieceBytes), Tail(std::move(tail)),
          Step(step), Pause(pause) {}
    std::string Head;
    std::string Piece;
    uint64_t PieceBytes = 0;
    std::string Tail;
    size_t Step = 0;
    std::chrono::milliseconds Pause{0};
    bool HangUp = false;  // the connection is closed at once, before any byte of a reply
  };

  // The reply of a server that takes the request and closes the connection without a word.
  static Reply HangUpReply() {
    Reply reply;
    reply.HangUp = true;
    return reply;
  }

  // What went out for one request: the bytes sent, and whether that was the whole reply (false when the
  // client hung up first, or the server was stopped).
  struct Delivery {
    uint64_t Sent = 0;
    bool Whole = false;
  };

  // replies: request target (as in the request line: "/path", or the full address when the server plays a
  // proxy) -> the reply. A target without a scripted reply gets status 500.
  using Replies = std::map<std::string, Reply>;
  // proxyAuthorization: when not empty, the server plays a proxy that wants this Proxy-Authorization
  // value ("Basic ...") and challenges every request without it with status 407.
  // greeting: when not empty, the server sends it the moment a connection is accepted, before it reads
  // anything, and then closes the connection (a plain-text server where a client expects a TLS handshake).
  explicit TestHttpServer(Replies replies, std::string proxyAuthorization = "", std::string greeting = "")
      : replies_(std::move(replies)), proxyAuthorization_(std::move(proxyAuthorization)),
        greeting_(std::move(greeting)) {
    if (!api_.Load()) return;
    listener_ = api_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == kInvalid) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = api_.hton32(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (api_.bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        api_.listen(listener_, 8) != 0 ||
        api_.getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      api_.close(listener_);
      listener_ = kInvalid;
      return;
    }
    port_ = api_.ntoh16(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  ~TestHttpServer() {
    if (listener_ == kInvalid) return;
    stopping_ = true;
    // Wakes the accept with a connection of our own.
    Socket wake = api_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = api_.hton32(INADDR_LOOPBACK);
    addr.sin_port = api_.hton16(static_cast<unsigned short>(port_));
    api_.connect(wake, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    thread_.join();
    api_.close(wake);
    api_.close(listener_);
    for (Socket s : stalled_) api_.close(s);
  }

  bool Running() const { return listener_ != kInvalid; }
  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The head (request line and header lines, CRLF-separated, without the blank line) of each request.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // The bytes sent so far over all connections, the one in progress included.
  uint64_t BytesSent() const { return sent_; }

  // What went out for each request, once count requests are done with (or after a minute, so that a test
  // that waits for more than will come fails instead of hanging; a stalled reply is never done with).
  std::vector<Delivery> Deliveries(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::minutes(1), [&] { return deliveries_.size() >= count; });
    return deliveries_;
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  static constexpr Socket kInvalid = INVALID_SOCKET;
  static constexpr int kSendFlags = 0;
  struct Api {
    decltype(&::socket) socket;
    decltype(&::bind) bind;
    decltype(&::listen) listen;
    decltype(&::accept) accept;
    decltype(&::connect) connect;
    decltype(&::getsockname) getsockname;
    decltype(&::recv) recv;
    decltype(&::send) send;
    decltype(&::closesocket) close;
    decltype(&::htonl) hton32;
    decltype(&::htons) hton16;
    decltype(&::ntohs) ntoh16;
    bool Load() {
      HMODULE ws = LoadLibraryExA("ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (!ws) return false;
      auto get = [ws](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(ws, name)));
        return fn != nullptr;
      };
      decltype(&::WSAStartup) startup;
      WSADATA data;
      return get(startup, "WSAStartup") && startup(MAKEWORD(2, 2), &data) == 0 && get(socket, "socket") &&
             get(bind, "bind") && get(listen, "listen") && get(accept, "accept") && get(connect, "connect") &&
             get(getsockname, "getsockname") && get(recv, "recv") && get(send, "send") &&
             get(close, "closesocket") && get(hton32, "htonl") && get(hton16, "htons") && get(ntoh16, "ntohs");
    }
  };
#else
  using Socket = int;
  static constexpr Socket kInvalid = -1;
  static constexpr int kSendFlags = MSG_NOSIGNAL;  // a client that hung up must not kill the test
  struct Api {
    decltype(&::socket) socket = ::socket;
    decltype(&::bind) bind = ::bind;
    decltype(&::listen) listen = ::listen;
    decltype(&::accept) accept = ::accept;
    decltype(&::connect) connect = ::connect;
    decltype(&::getsockname) getsockname = ::getsockname;
    decltype(&::recv) recv = ::recv;
    decltype(&::send) send = ::send;
    decltype(&::close) close = ::close;
    uint32_t (*hton32)(uint32_t) = [](uint32_t v) -> uint32_t { return htonl(v); };
    uint16_t (*hton16)(uint16_t) = [](uint16_t v) -> uint16_t { return htons(v); };
    uint16_t (*ntoh16)(uint16_t) = [](uint16_t v) -> uint16_t { return ntohs(v); };
    bool Load() { return true; }
  };
#endif

  void Serve() {
    for (;;) {
      Socket client = api_.accept(listener_, nullptr, nullptr);
      if (stopping_) {
        if (client != kInvalid) api_.close(client);
        return;
      }
      if (client == kInvalid) continue;
      if (!greeting_.empty()) {
        const Delivery delivery = Send(client, Reply(greeting_));
        api_.close(client);
        std::lock_guard<std::mutex> lock(mutex_);
        deliveries_.push_back(delivery);
        done_.notify_all();
        continue;
      }
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = static_cast<int>(api_.recv(client, buffer, sizeof buffer, 0));
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      head = head.substr(0, head.find("\r\n\r\n"));
      std::string target;
      const size_t sp1 = head.find(' ');
      if (sp1 != std::string::npos) target = head.substr(sp1 + 1, head.find(' ', sp1 + 1) - sp1 - 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      const auto found = replies_.find(target);
      Reply reply =
          found != replies_.end() ? found->second : "HTTP/1.0 500 No reply scripted\r\nContent-Length: 0\r\n\r\n";
      if (!proxyAuthorization_.empty() &&
          head.find("\r\nProxy-Authorization: " + proxyAuthorization_ + "\r\n") == std::string::npos &&
          !head.ends_with("\r\nProxy-Authorization: " + proxyAuthorization_))
        reply = "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                "Content-Length: 0\r\n\r\n";
      if (reply.HangUp) {
        api_.close(client);
        std::lock_guard<std::mutex> lock(mutex_);
        deliveries_.push_back(Delivery{0, true});
        done_.notify_all();
        continue;
      }
      if (reply.Head.empty() && reply.PieceBytes == 0 && reply.Tail.empty()) {
        stalled_.push_back(client);
        continue;
      }
      const Delivery delivery = Send(client, reply);
      api_.close(client);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        deliveries_.push_back(delivery);
      }
      done_.notify_all();
    }
  }

  Delivery Send(Socket client, const Reply& reply) {
    Delivery delivery;
    // Sends bytes in steps (0: all at once), pausing after each; false when the client is gone or the
    // server stops.
    auto put = [&](const char* data, size_t size, size_t stepSize, std::chrono::milliseconds pause) {
      for (size_t at = 0; at < size;) {
        if (stopping_) return false;
        const size_t step = stepSize ? std::min(stepSize, size - at) : size - at;
        const int n = static_cast<int>(api_.send(client, data + at, static_cast<int>(step), kSendFlags));
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
        delivery.Sent += static_cast<uint64_t>(n);
        sent_ += static_cast<uint64_t>(n);
        for (auto left = pause; left.count() > 0 && !stopping_; left -= std::chrono::milliseconds(20))
          std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
      }
      return true;
    };
    const std::chrono::milliseconds noPause(0);
    if (!put(reply.Head.data(), reply.Head.size(), 0, noPause)) return delivery;
    for (uint64_t done = 0; done < reply.PieceBytes && !reply.Piece.empty();) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(reply.Piece.size(), reply.PieceBytes - done));
      if (!put(reply.Piece.data(), size, reply.Step, reply.Pause)) return delivery;
      done += size;
    }
    if (!put(reply.Tail.data(), reply.Tail.size(), 0, noPause)) return delivery;
    delivery.Whole = true;
    return delivery;
  }

  Api api_;
  Replies replies_;
  std::string proxyAuthorization_;
  std::string greeting_;
  Socket listener_ = kInvalid;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<Delivery> deliveries_;  // one for each request answered, in order; stalled ones have none
  std::condition_variable done_;
  std::vector<Socket> stalled_;  // only touched by the server thread until it is joined
};

}  // namespace kaldo::http_testing
