#pragma once
// The checks that every HTTP backend must pass against the scripted loopback server, shared by
// http-posix_test.cc and http-win32_test.cc (only test files include this).

#include <gtest/gtest.h>

#include <string>

#include "platform/http_backend.h"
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

}  // namespace kaldo::http_testing
