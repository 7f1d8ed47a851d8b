#pragma once
// The checks that every HTTP backend must pass against the scripted loopback server, shared by
// http-posix_test.cc and http-win32_test.cc (only test files include this).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/http_backend.h"
#include "platform/http_backend_testing.h"
#include "platform/http_test_server.h"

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
  std::map<std::string, std::string> replies;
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

// A server that accepts and then sends nothing: the read gives up after its time-out (shortened here).
inline void CheckStalledServerTimesOut() {
  TestHttpServer server(TestHttpServer::Replies{{"/stall", TestHttpServer::kStall}});
  SetHttpReadTimeoutForTesting(2);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  std::string body;
  const bool completed = CreateBackendHttpClient()->Get(server.Base() + "/stall", status, body);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetHttpReadTimeoutForTesting(90);
  EXPECT_FALSE(completed);
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 30);
}

}  // namespace kaldo::http_testing
