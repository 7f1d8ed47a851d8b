// The libcurl client against a scripted server on loopback (and, for TLS, a Python one).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/http_backend.h"
#include "platform/testing/http_backend_cases.h"
#include "platform/testing/http_test_server.h"

namespace kaldo {
namespace {

using http_testing::TestHttpServer;
using Replies = TestHttpServer::Replies;

TEST(CurlHttpClient, RepliesAsTheServerSentThem) { http_testing::CheckHttpReplies(); }

TEST(CurlHttpClient, SchemeInCapitalsAndUnreachableServer) { http_testing::CheckSchemeAndUnreachableServer(); }

TEST(CurlHttpClient, NotHttpAtAllIsATransportError) {
  // The reply has no "HTTP/" status line, so Get must return false instead of passing the text on
  // as a body.
  TestHttpServer server(Replies{{"/junk", "hello\r\n\r\n"}});
  int status = 0;
  std::string body;
  EXPECT_FALSE(CreateBackendHttpClient()->Get(server.Base() + "/junk", status, body));
}

TEST(CurlHttpClient, StalledServerTimesOut) { http_testing::CheckStalledServerTimesOut(); }

// The client sets one CURLOPT_TIMEOUT_MS for the whole transfer, so bytes that keep arriving do
// not extend it.
TEST(CurlHttpClient, TricklingServerEndsAtTheDeadline) { http_testing::CheckTricklingServerEndsAtTheDeadline(); }

TEST(CurlHttpClient, SharedBudgetRunsOut) { http_testing::CheckSharedBudgetRunsOut(); }

// The client reaches kTooLarge by two routes: libcurl refuses an announced length over the limit,
// and AppendBody sets OverLimit when the bytes received outgrow it.
TEST(CurlHttpClient, BodyLimit) { http_testing::CheckBodyLimit(); }

TEST(CurlHttpClient, ConditionalRequests) { http_testing::CheckConditionalRequests(); }

TEST(CurlHttpClient, FailureClasses) { http_testing::CheckFailureClasses(); }

TEST(CurlHttpClient, BudgetSpentIsItsOwnFailure) { http_testing::CheckBudgetSpentIsItsOwnFailure(); }

// Sets environment variables for the life of the object and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      // The old value is copied before setenv, which may invalidate the pointer from getenv. An
      // unset variable is kept as nullopt, so that the destructor unsets it again instead of
      // leaving it empty.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CurlHttpClient, DirectMeansDirectWhateverTheEnvironmentSays) {
  TestHttpServer server(Replies{{"/ok", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  // Nothing is expected to listen on port 1, so a client that took its proxy from any of these
  // variables would fail to connect, and Get would return false.
  const char* dead = "http://127.0.0.1:1";
  ScopedEnv env{{"http_proxy", dead}, {"HTTP_PROXY", dead}, {"https_proxy", dead},
                {"HTTPS_PROXY", dead}, {"all_proxy", dead}, {"ALL_PROXY", dead}};
  int status = 0;
  std::string body;
  EXPECT_TRUE(CreateBackendHttpClient()->Get(server.Base() + "/ok", status, body));
  EXPECT_EQ(body, "ok");
}

TEST(CurlHttpClient, ProxyFieldsAreUsed) {
  // An environment that asks to bypass every proxy changes nothing.
  ScopedEnv env{{"no_proxy", "*"}, {"NO_PROXY", "*"}};
  // Left to the environment, libcurl would read "*" as "no proxy for any host" and connect
  // directly; the client's empty CURLOPT_NOPROXY overrides that.
  http_testing::CheckProxyFields();
}

// A TLS server with a certificate that no system trusts: the request must fail in the handshake, because
// the client checked the certificate (and not because it cannot speak TLS).
TEST(CurlHttpClient, HttpsChecksTheCertificate) {
  // Without either tool the test is skipped, since the set-up below could only fail.
  if (std::system("command -v python3 >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 and openssl are needed for the TLS server";
  // The clock count keeps the folder names of separate runs apart even when the seed is the same.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kaldo-tls-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " +
                           cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string script = (dir / "server.py").string();
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts. The server binds port 0 to get a free port, and listens before it prints
  // the number, so the client can connect as soon as the number is read. The accept gives up after
  // 30 seconds if no client comes.
  std::ofstream(script) << "import socket, ssl, sys\n"
                           "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                           "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', 0))\n"
                           "s.listen(1)\n"
                           "s.settimeout(30)\n"
                           "print(s.getsockname()[1], flush=True)\n"
                           "c, _ = s.accept()\n"
                           "try:\n"
                           "    ctx.wrap_socket(c, server_side=True)\n"
                           "    print('handshake done', flush=True)\n"
                           "except ssl.SSLError as e:\n"
                           "    print('handshake failed', e.reason, flush=True)\n";
  FILE* server = popen(("python3 " + script + " " + cert + " " + key).c_str(), "r");
  ASSERT_NE(server, nullptr);
  char line[256] = {};
  // This blocks until the server prints its port, which also serves as the signal that it is
  // ready.
  ASSERT_NE(fgets(line, sizeof line, server), nullptr);
  const int port = std::atoi(line);
  // atoi gives 0 for a line that is not a number, which stops the test here.
  ASSERT_GT(port, 0);

  int status = 0;
  std::string body;
  EXPECT_FALSE(CreateBackendHttpClient()->Get("https://127.0.0.1:" + std::to_string(port) + "/", status, body));
  std::string outcome;
  while (fgets(line, sizeof line, server)) outcome += line;
  // pclose waits for the process to end, so the folder is removed only after the server has
  // finished with it.
  pclose(server);
  std::filesystem::remove_all(dir);
  // A false result from Get does not tell why the request failed, so the server's own account is
  // checked as well.
  EXPECT_NE(outcome.find("handshake failed"), std::string::npos) << outcome;
  // The reason names the alert the client sent, for example TLSV1_ALERT_UNKNOWN_CA; a handshake
  // that broke off for lack of a common protocol on the client's side would not have to show one.
  EXPECT_NE(outcome.find("ALERT"), std::string::npos) << outcome;  // the client refused the certificate
}

}  // namespace
}  // namespace kaldo
