#pragma once
// The checks that every HTTP backend must pass against the scripted loopback server, shared by
// http-posix_test.cc and http-win32_test.cc (only test files include this).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_backend.h"
#include "platform/http_budget.h"
#include "platform/testing/http_test_server.h"
#include "support/text.h"

namespace kaldo::http_testing {

struct THttpCase {
  std::string name, path, reply;
  bool completed;
  int status;
  std::string body;
};

inline std::vector<THttpCase> HttpReplyCases() {
  const std::string binary("\0\x01\xFF\r\n", 5);
  return {
      {"200 with length", "/ok", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 200, "hello"},
      {"200 until close", "/close", "HTTP/1.0 200 OK\r\n\r\n[INIT]\r\nA=1\r\n", true, 200, "[INIT]\r\nA=1\r\n"},
      {"200 empty", "/empty", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, 200, ""},
      {"binary body", "/binary", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n" + binary, true, 200, binary},
      {"404 with body", "/missing", "HTTP/1.0 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here", true, 404,
       "not here"},
      {"chunked", "/chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\n\r\n",
       true, 200, "Wikipedia"},
      {"redirect not followed", "/moved", "HTTP/1.0 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n", true,
       302, ""},
      {"body cut short", "/short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, 0, ""},
  };
}

// One GET per case on a fresh client; then the request lines the server saw.
inline void CheckHttpReplies() {
  const auto cases = HttpReplyCases();
  TestHttpServer::Replies replies;
  for (const THttpCase& c : cases) replies[c.path] = c.reply;
  TestHttpServer server(replies);
  ASSERT_TRUE(server.Running());
  for (const THttpCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = CreateBackendHttpClient();
    int status = -1;
    std::string body = "unchanged";
    const bool completed = client->Get(server.Base() + c.path, status, body);
    EXPECT_EQ(completed, c.completed);
    if (completed && c.completed) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(body, c.body);
    }
  }
  // Exactly one request for each, the redirect included, each an HTTP/1.0 GET of the path.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string line = requests[i].substr(0, requests[i].find("\r\n"));
    EXPECT_EQ(line, "GET " + cases[i].path + " HTTP/1.0");
  }
}

// The proxy fields against the scripted server playing a proxy that wants Basic credentials. A client may
// send them at once or only after the 407 challenge; either way the request goes to the proxy with the
// full address, and without credentials the proxy's refusal is the response.
inline void CheckProxyFields() {
  const std::string address = "http://config.example.invalid/client/KALDO.ini";
  // Some clients write the default port into the address they hand to a proxy.
  const std::string withPort = "http://config.example.invalid:80/client/KALDO.ini";
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n[A]\n";
  TestHttpServer proxy(TestHttpServer::Replies{{address, reply}, {withPort, reply}},
                       "Basic bWF4OmdlaGVpbQ==");  // max:geheim
  ASSERT_TRUE(proxy.Running());
  auto requestLine = [](const std::string& head) { return head.substr(0, head.find("\r\n")); };
  auto isRequestFor = [&](const std::string& head) {
    const std::string line = requestLine(head);
    return line == "GET " + address + " HTTP/1.0" || line == "GET " + withPort + " HTTP/1.0";
  };
  int status = 0;
  std::string body;

  auto client = CreateBackendHttpClient();
  client->ProxyHost = "127.0.0.1";
  client->ProxyPort = std::to_string(proxy.Port());
  client->ProxyUser = "max";
  client->ProxyPass = "geheim";
  ASSERT_TRUE(client->Get(address, status, body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "[A]\n");
  auto requests = proxy.Requests();
  ASSERT_GE(requests.size(), 1u);
  ASSERT_LE(requests.size(), 2u);
  for (const std::string& head : requests) EXPECT_TRUE(isRequestFor(head)) << head;
  const size_t withCredentials = requests.size();

  auto anonymous = CreateBackendHttpClient();
  anonymous->ProxyHost = "127.0.0.1";
  anonymous->ProxyPort = std::to_string(proxy.Port());
  ASSERT_TRUE(anonymous->Get(address, status, body));
  EXPECT_EQ(status, 407);
  requests = proxy.Requests();
  ASSERT_EQ(requests.size(), withCredentials + 1);
  EXPECT_TRUE(isRequestFor(requests.back())) << requests.back();
  EXPECT_EQ(requests.back().find("Proxy-Authorization"), std::string::npos) << requests.back();

  // A port that is not a port fails the request, as an unreachable proxy does, and sends nothing.
  for (const std::string port : {"", "x", "0", "65536", "80x"}) {
    SCOPED_TRACE("port \"" + port + "\"");
    auto bad = CreateBackendHttpClient();
    bad->ProxyHost = "127.0.0.1";
    bad->ProxyPort = port;
    EXPECT_FALSE(bad->Get(address, status, body));
  }
  EXPECT_EQ(proxy.Requests().size(), withCredentials + 1);
}

// The scheme in any letter case is fetched; an address where nobody listens, another scheme and a text that
// is no address fail as transport errors.
inline void CheckSchemeAndUnreachableServer() {
  TestHttpServer server(TestHttpServer::Replies{{"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  ASSERT_TRUE(server.Running());
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
  int status = 0;
  std::string body;
  EXPECT_TRUE(CreateBackendHttpClient()->Get("HTTP://" + hostPort + "/ok", status, body));
  EXPECT_EQ(body, "ok");
  EXPECT_TRUE(CreateBackendHttpClient()->Get("Http://" + hostPort + "/ok", status, body));

  // A port where nobody listens: the server's own port once it is gone.
  std::string base;
  {
    TestHttpServer gone(TestHttpServer::Replies{});
    base = gone.Base();
  }
  EXPECT_FALSE(CreateBackendHttpClient()->Get(base + "/ok", status, body));
  EXPECT_FALSE(CreateBackendHttpClient()->Get("ftp://" + hostPort + "/ok", status, body));
  EXPECT_FALSE(CreateBackendHttpClient()->Get("not an address", status, body));
}

// A budget for tests: requests end after perFetch, and the total is not in the way.
inline std::shared_ptr<TFetchBudget> ShortBudget(std::chrono::milliseconds perFetch) {
  return std::make_shared<TFetchBudget>(perFetch, std::chrono::minutes(10));
}

// A server that accepts and then sends nothing: the request gives up at its deadline (shortened here).
inline void CheckStalledServerTimesOut() {
  TestHttpServer server(TestHttpServer::Replies{{"/stall", TestHttpServer::kStall}});
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  std::string body;
  const bool completed =
      CreateBackendHttpClient(ShortBudget(std::chrono::seconds(2)))->Get(server.Base() + "/stall", status, body);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(completed);
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 30);
}

// A server that sends a byte or two every 100 ms never leaves a read waiting long, so only the request's
// own deadline ends it. Each trickled reply would take half a minute to complete (and then be a good one);
// the request must have given up before the server got to its end, after taking in what came before the
// deadline. A reply that trickles but ends before the deadline still counts. (The client need not hang up
// at once: WinHTTP under Wine finishes a pending receive in the background after the request handle is
// closed. Each case has a server of its own, which stops trickling when it goes.)
inline void CheckTricklingServerEndsAtTheDeadline() {
  using Reply = TestHttpServer::Reply;
  const auto pause = std::chrono::milliseconds(100);
  struct Case {
    std::string name;
    Reply reply;
    bool completed;
  } cases[] = {
      {"headers trickle", Reply("HTTP/1.0 200 OK\r\n", "X-Pad: 1\r\n", 600, "Content-Length: 2\r\n\r\nok", 2, pause),
       false},
      {"body trickles", Reply("HTTP/1.0 200 OK\r\nContent-Length: 600\r\n\r\n", "ab", 600, "", 2, pause), false},
      {"chunks trickle",
       Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n", "1\r\na\r\n", 900,
             "0\r\n\r\n", 3, pause),
       false},
      {"trickles but ends in time", Reply("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", "ab", 10, "", 2, pause),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(TestHttpServer::Replies{{"/slow", c.reply}});
    ASSERT_TRUE(server.Running());
    int status = 0;
    std::string body;
    const bool completed =
        CreateBackendHttpClient(ShortBudget(std::chrono::seconds(2)))->Get(server.Base() + "/slow", status, body);
    const uint64_t sent = server.BytesSent();
    const uint64_t whole = c.reply.Head.size() + c.reply.PieceBytes + c.reply.Tail.size();
    EXPECT_EQ(completed, c.completed);
    if (c.completed) {
      EXPECT_EQ(body, "ababababab");
    } else {
      EXPECT_LT(sent, whole) << "the request lasted until the server was done";
    }
    EXPECT_GT(sent, c.reply.Head.size() + 4) << "the request did not wait for the trickle";
  }
}

// Every client of one budget draws on it: when two requests that run into their deadline have spent it,
// a third one is refused without a request, and the refusal is traced once, naming the address without
// its user and password.
inline void CheckSharedBudgetRunsOut() {
  TestHttpServer server(TestHttpServer::Replies{{"/stall", TestHttpServer::kStall},
                                                {"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  std::vector<std::string> trace;
  auto budget = std::make_shared<TFetchBudget>(std::chrono::milliseconds(700), std::chrono::milliseconds(1000),
                                               [&trace](const std::string& line) { trace.push_back(line); });
  int status = 0;
  std::string body;
  EXPECT_FALSE(CreateBackendHttpClient(budget)->Get(server.Base() + "/stall", status, body));
  EXPECT_FALSE(CreateBackendHttpClient(budget)->Get(server.Base() + "/stall", status, body));
  EXPECT_TRUE(trace.empty());
  const std::string withUser = "http://max:geheim@" + server.Base().substr(7) + "/ok";
  EXPECT_FALSE(CreateBackendHttpClient(budget)->Get(withUser, status, body));
  EXPECT_FALSE(CreateBackendHttpClient(budget)->Get(server.Base() + "/ok", status, body));
  EXPECT_EQ(server.Requests().size(), 2u);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find(server.Base().substr(7) + "/ok"), std::string::npos) << trace[0];
  EXPECT_EQ(trace[0].find("geheim"), std::string::npos) << trace[0];
}

// A body of up to 16 MiB is kept; a larger one fails the request like an unreachable server, whether its
// length was announced or not, and the client stops reading soon after the limit: the server never gets
// much more than the limit (and what the sockets between hold) out of the door. The server gives up after
// 256 MiB of a body announced as 1 GB or without end, which a client without a limit would take in.
inline void CheckBodyLimit() {
  using Reply = TestHttpServer::Reply;
  const uint64_t limit = uint64_t{16} << 20;
  const uint64_t gigabyte = uint64_t{1} << 30;
  const uint64_t plenty = uint64_t{256} << 20;
  const std::string block(64 * 1024, 'k');
  char size[16];
  std::snprintf(size, sizeof size, "%zx", block.size());
  const std::string chunk = std::string(size) + "\r\n" + block + "\r\n";
  auto announced = [](uint64_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  const std::string untilClose = "HTTP/1.0 200 OK\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string name;
    Reply reply;
    bool completed;
  } cases[] = {
      {"16 MiB announced", Reply(announced(limit), block, limit), true},
      {"16 MiB until close", Reply(untilClose, block, limit), true},
      {"16 MiB chunked", Reply(chunked, chunk, limit / block.size() * chunk.size(), "0\r\n\r\n"), true},
      {"a byte more, announced", Reply(announced(limit + 1), block, limit + 1), false},
      {"a byte more until close", Reply(untilClose, block, limit + 1), false},
      {"1 GB announced", Reply(announced(gigabyte), block, plenty), false},
      {"chunks without end", Reply(chunked, chunk, plenty), false},
  };
  TestHttpServer::Replies replies;
  for (const Case& c : cases) replies.emplace("/" + std::to_string(&c - cases), c.reply);
  TestHttpServer server(replies);
  ASSERT_TRUE(server.Running());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t i = static_cast<size_t>(&c - cases);
    const THttpReply reply = CreateBackendHttpClient()->Fetch(server.Base() + "/" + std::to_string(i), {});
    const bool completed = reply.Failure == THttpFailure::kNone;
    EXPECT_EQ(completed, c.completed);
    if (completed) {
      EXPECT_EQ(reply.Status, 200);
      EXPECT_EQ(reply.Body.size(), limit);
      EXPECT_EQ(reply.Body.find_first_not_of('k'), std::string::npos);
    } else {
      EXPECT_EQ(reply.Failure, THttpFailure::kTooLarge);
    }
    const auto deliveries = server.Deliveries(i + 1);
    ASSERT_EQ(deliveries.size(), i + 1);
    if (c.completed) {
      EXPECT_TRUE(deliveries[i].Whole);
    }
    EXPECT_LT(deliveries[i].Sent, 2 * limit);
  }
}

// The value of the header name (ASCII case ignored) in a request head, without the blanks around it;
// nullopt when the head has no such line.
inline std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const size_t start = at + 2;
    at = head.find("\r\n", start);
    const std::string line = head.substr(start, at == std::string::npos ? std::string::npos : at - start);
    const size_t colon = line.find(':');
    if (colon != name.size()) continue;
    if (!SameTextAscii(line.substr(0, colon), name)) continue;
    return std::string(TrimSpaceAndTab(std::string_view(line).substr(colon + 1)));
  }
  return std::nullopt;
}

// The conditional headers reach the server exactly as given, and only when given (a value with a line
// break or another control character is not sent at all, so it cannot add a header line of its own); a
// 304 is a whole reply without a body; the ETag and Last-Modified of a reply come back as the server sent
// them.
inline void CheckConditionalRequests() {
  const std::string etag = "\"5f3a-1b2\"";
  const std::string weak = "W/\"5f3a-1b2\"";
  const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
  TestHttpServer server(TestHttpServer::Replies{
      {"/fresh", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nETag: " + etag + "\r\nLast-Modified: " + date +
                     "\r\nConnection: close\r\n\r\nabc"},
      {"/weak", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\netag: " + weak + "\r\nConnection: close\r\n\r\nw"},
      {"/same", "HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\nConnection: close\r\n\r\n"},
      {"/bare", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"}});
  ASSERT_TRUE(server.Running());
  struct Case {
    std::string name, path;
    THttpRequest request;
    int status;
    std::string body, etag, lastModified;
    bool sendsConditions;
  } cases[] = {
      {"plain request", "/fresh", {}, 200, "abc", etag, date, false},
      {"weak tag, lower-case header", "/weak", {}, 200, "w", weak, "", false},
      {"both conditions", "/same", {etag, date}, 304, "", etag, "", true},
      {"only If-None-Match", "/same", {etag, ""}, 304, "", etag, "", true},
      {"only If-Modified-Since", "/same", {"", date}, 304, "", etag, "", true},
      {"a condition with a line break", "/bare", {etag + "\r\nX-Injected: 1", date + "\nX-Injected: 2"}, 200, "x",
       "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const THttpReply reply = CreateBackendHttpClient()->Fetch(server.Base() + c.path, c.request);
    ASSERT_EQ(reply.Failure, THttpFailure::kNone);
    EXPECT_EQ(reply.Status, c.status);
    EXPECT_EQ(reply.Body, c.body);
    EXPECT_EQ(reply.ETag, c.etag);
    EXPECT_EQ(reply.LastModified, c.lastModified);
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    const std::string& head = requests.back();
    const auto wantIfNoneMatch =
        c.sendsConditions && !c.request.IfNoneMatch.empty() ? std::optional(c.request.IfNoneMatch) : std::nullopt;
    const auto wantIfModifiedSince = c.sendsConditions && !c.request.IfModifiedSince.empty()
                                         ? std::optional(c.request.IfModifiedSince)
                                         : std::nullopt;
    EXPECT_EQ(HeaderValue(head, "If-None-Match"), wantIfNoneMatch) << head;
    EXPECT_EQ(HeaderValue(head, "If-Modified-Since"), wantIfModifiedSince) << head;
    EXPECT_EQ(HeaderValue(head, "X-Injected"), std::nullopt) << head;
  }
}

// Each way for a request to fail comes back as its own failure class, and a request with a time limit of
// its own ends at it, well before the standard deadline. A status of 500 or above is a whole reply.
// seesLastChunk: false for a backend that cannot tell a chunked body cut off at a chunk's end from a whole
// one (WinHTTP decodes chunks itself and ends the body quietly at a closed connection); it takes that
// body as whole.
inline void CheckFailureClasses(bool seesLastChunk = true) {
  TestHttpServer server(TestHttpServer::Replies{
      {"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {"/busy", "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy"},
      {"/stall", TestHttpServer::kStall},
      {"/hangup", TestHttpServer::HangUpReply()},
      {"/short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
      {"/unfinished", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nWiki\r\n"},
      {"/huge", "HTTP/1.0 200 OK\r\nContent-Length: 16777217\r\n\r\nabc"},
  });
  ASSERT_TRUE(server.Running());
  TestHttpServer plainText(TestHttpServer::Replies{}, "", "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(plainText.Running());
  std::string gone;
  {
    TestHttpServer closed(TestHttpServer::Replies{});
    gone = closed.Base();
  }
  const auto second = std::chrono::seconds(1);
  const auto limit = [](std::chrono::milliseconds ms) {
    THttpRequest request;
    request.TimeLimit = ms;
    return request;
  };
  struct Case {
    std::string name, url;
    THttpRequest request;
    THttpFailure failure;
    int status;
  } cases[] = {
      {"answered", server.Base() + "/ok", limit(second * 20), THttpFailure::kNone, 200},
      {"503 is an answer", server.Base() + "/busy", {}, THttpFailure::kNone, 503},
      {"nobody listens", gone + "/ok", limit(second * 20), THttpFailure::kRefused, 0},
      {"name not resolved", "http://no-such-host.invalid/ok", limit(second * 20), THttpFailure::kNameNotResolved, 0},
      {"silent past the time limit", server.Base() + "/stall", limit(second), THttpFailure::kTimedOut, 0},
      {"closed without a word", server.Base() + "/hangup", {}, THttpFailure::kReset, 0},
      {"body shorter than announced", server.Base() + "/short", {}, THttpFailure::kCutShort, 0},
      {"last chunk missing", server.Base() + "/unfinished", {},
       seesLastChunk ? THttpFailure::kCutShort : THttpFailure::kNone, 200},
      {"announced over the cap", server.Base() + "/huge", {}, THttpFailure::kTooLarge, 0},
      {"no TLS where TLS is asked for", "https://127.0.0.1:" + std::to_string(plainText.Port()) + "/ok",
       limit(second * 20), THttpFailure::kTls, 0},
      {"not an address", "not an address", {}, THttpFailure::kUnavailable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const THttpReply reply = CreateBackendHttpClient()->Fetch(c.url, c.request);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(static_cast<int>(reply.Failure), static_cast<int>(c.failure));
    if (c.failure == THttpFailure::kNone) {
      EXPECT_EQ(reply.Status, c.status);
    }
    // Far below the standard 90 s: the request's own limit (or the failure) ended it.
    EXPECT_LT(seconds, 30);
  }
}

// A launch whose time for fetches is spent sends nothing more, and says so.
inline void CheckBudgetSpentIsItsOwnFailure() {
  TestHttpServer server(TestHttpServer::Replies{{"/stall", TestHttpServer::kStall},
                                                {"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  auto budget = std::make_shared<TFetchBudget>(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
  EXPECT_EQ(CreateBackendHttpClient(budget)->Fetch(server.Base() + "/stall", {}).Failure, THttpFailure::kTimedOut);
  EXPECT_EQ(CreateBackendHttpClient(budget)->Fetch(server.Base() + "/ok", {}).Failure, THttpFailure::kBudgetSpent);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace kaldo::http_testing
