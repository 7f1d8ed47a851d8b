// The WinHTTP client against a scripted server on loopback (run under Wine on the build machines).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http_backend.h"
#include "platform/testing/http_backend_cases.h"
#include "platform/testing/http_test_server.h"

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

TEST(WinHttpClient, ConditionalRequests) { http_testing::CheckConditionalRequests(); }

TEST(WinHttpClient, FailureClasses) { http_testing::CheckFailureClasses(/*seesLastChunk=*/false); }

TEST(WinHttpClient, BudgetSpentIsItsOwnFailure) { http_testing::CheckBudgetSpentIsItsOwnFailure(); }

// A chunk announced as FFFFFFFF bytes makes WinHTTP (Wine's, at least) read on inside one call for as
// long as the server sends, handing out nothing: trickled, the request still ends at its deadline; sent
// fast, at the deadline or at the body limit, whichever the library lets the client see first. A chunk
// announced a little smaller is handed out as it comes, and the limit stops it.
TEST(WinHttpClient, EndlessChunkEndsAtTheDeadlineOrTheLimit) {
  using Reply = TestHttpServer::Reply;
  const uint64_t limit = uint64_t{16} << 20;
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  const std::string block(64 * 1024, 'k');
  struct Case {
    std::string name;
    Reply reply;
    std::chrono::seconds deadline;
    std::vector<THttpFailure> failures;  // any of these
    bool boundedBytes;                   // the server never got far past the limit out of the door
  } cases[] = {
      {"FFFFFFFF, 16 bytes a second",
       Reply(chunked + "FFFFFFFF\r\n" + std::string(16, 's'), std::string(16, 's'), 16 * 60, "", 16,
             std::chrono::seconds(1)),
       std::chrono::seconds(2),
       {THttpFailure::kTimedOut},
       true},
      {"FFFFFFFF, fast", Reply(chunked + "FFFFFFFF\r\n", block, uint64_t{1} << 30), std::chrono::seconds(2),
       {THttpFailure::kTimedOut, THttpFailure::kTooLarge},
       false},
      {"7FFFFFFF, fast", Reply(chunked + "7FFFFFFF\r\n", block, uint64_t{1} << 30), std::chrono::seconds(20),
       {THttpFailure::kTooLarge},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(Replies{{"/endless", c.reply}});
    ASSERT_TRUE(server.Running());
    const auto start = std::chrono::steady_clock::now();
    const THttpReply reply = CreateBackendHttpClient(http_testing::ShortBudget(c.deadline))
                                 ->Fetch(server.Base() + "/endless", THttpRequest{});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t sent = server.BytesSent();
    EXPECT_NE(std::find(c.failures.begin(), c.failures.end(), reply.Failure), c.failures.end())
        << "failure " << static_cast<int>(reply.Failure);
    EXPECT_TRUE(reply.Body.empty());
    // The trickle would take a minute and the fast ones a gigabyte: far below either, the fetch gave up.
    EXPECT_LT(seconds, 30);
    if (c.boundedBytes) {
      EXPECT_LT(sent, 2 * limit);
    }
    // Leaving, the server stops sending; a worker still reading inside WinHTTP then ends on its own, long
    // after the client that started it is gone.
  }
}

}  // namespace
}  // namespace kaldo
