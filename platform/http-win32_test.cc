// The WinHTTP client against a scripted server on loopback (run under Wine on the build machines).

#include <gtest/gtest.h>

#include <chrono>

#include "platform/http_backend.h"
#include "platform/http_backend_cases.h"
#include "platform/http_backend_testing.h"
#include "platform/http_test_server.h"

namespace kaldo {
namespace {

using http_testing::TestHttpServer;
using Replies = TestHttpServer::Replies;

TEST(WinHttpClient, RepliesAsTheServerSentThem) { http_testing::CheckHttpReplies(); }

TEST(WinHttpClient, SchemeInCapitalsAndUnreachableServer) {
  TestHttpServer server(Replies{{"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  ASSERT_TRUE(server.Running());
  int status = 0;
  std::string body;
  EXPECT_TRUE(CreateBackendHttpClient()->Get("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/ok", status, body));
  EXPECT_EQ(body, "ok");

  std::string base;
  {
    TestHttpServer gone(Replies{});
    base = gone.Base();
  }
  EXPECT_FALSE(CreateBackendHttpClient()->Get(base + "/ok", status, body));
  EXPECT_FALSE(CreateBackendHttpClient()->Get("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/ok", status, body));
  EXPECT_FALSE(CreateBackendHttpClient()->Get("not an address", status, body));
}

TEST(WinHttpClient, StalledServerTimesOut) {
  TestHttpServer server(Replies{{"/stall", TestHttpServer::kStall}});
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

TEST(WinHttpClient, ProxyFieldsAreUsed) { http_testing::CheckProxyFields(); }

}  // namespace
}  // namespace kaldo
