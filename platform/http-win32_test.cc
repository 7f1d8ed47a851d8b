// The WinHTTP client against a scripted server on loopback (run under Wine on the build machines).

#include <gtest/gtest.h>

#include <chrono>

#include "platform/http_backend.h"
#include "platform/http_backend_cases.h"
#include "platform/http_test_server.h"

namespace kaldo {
namespace {

using http_testing::TestHttpServer;
using Replies = TestHttpServer::Replies;

TEST(WinHttpClient, RepliesAsTheServerSentThem) { http_testing::CheckHttpReplies(); }

TEST(WinHttpClient, SchemeInCapitalsAndUnreachableServer) { http_testing::CheckSchemeAndUnreachableServer(); }

TEST(WinHttpClient, StalledServerTimesOut) { http_testing::CheckStalledServerTimesOut(); }

TEST(WinHttpClient, TricklingServerEndsAtTheDeadline) { http_testing::CheckTricklingServerEndsAtTheDeadline(); }

TEST(WinHttpClient, SharedBudgetRunsOut) { http_testing::CheckSharedBudgetRunsOut(); }

TEST(WinHttpClient, BodyLimit) { http_testing::CheckBodyLimit(); }

TEST(WinHttpClient, ProxyFieldsAreUsed) { http_testing::CheckProxyFields(); }

}  // namespace
}  // namespace kaldo
