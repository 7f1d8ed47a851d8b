#include "config/remote_fetch.h"

#include <gtest/gtest.h>

#include "config/web_ini_file.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"

namespace kaldo {
namespace {

constexpr char kUrl[] = "http://cfg.example:25768/client/KALDO.ini";
constexpr char kProxyKey[] = "SOFTWARE\\ORVANTEK\\PROXY";

class RemoteFetchTest : public testing::Test {
 protected:
  const std::string* Fetch(const std::string& url = kUrl) { return FetchRemote(p, url, owner); }
  FakePlatform p;
  std::unique_ptr<TStreamOwner> owner;
};

TEST_F(RemoteFetchTest, OnlyStatus200DeliversTheBody) {
  struct Case {
    FakeHttpReply reply;
    bool delivered;
  } cases[] = {
      {{true, 200, "[INIT]\nA=1\n"}, true},
      {{true, 200, ""}, true},
      {{true, 404, "not here"}, false},
      {{true, 302, ""}, false},
      {{false, 0, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.Status);
    p.HttpReplies[kUrl] = c.reply;
    p.HttpRequests.clear();
    const std::string* body = Fetch();
    EXPECT_EQ(body != nullptr, c.delivered);
    if (body) EXPECT_EQ(*body, c.reply.Body);
    EXPECT_EQ(p.HttpRequests.size(), 1u) << "no retry without a proxy";
  }
}

TEST_F(RemoteFetchTest, FailedProxyAttemptIsRetriedOnceDirectly) {
  p.Registry[kProxyKey]["ProxyHost"] = {true, "proxy.local"};
  p.Registry[kProxyKey]["ProxyPort"] = {true, "3128"};
  p.HttpReplies[kUrl] = {true, 407, ""};
  EXPECT_EQ(Fetch(), nullptr);
  ASSERT_EQ(p.HttpRequests.size(), 2u);
  EXPECT_EQ(p.HttpRequests[0].ProxyHost, "proxy.local");
  EXPECT_EQ(p.HttpRequests[0].ProxyPort, "3128");
  EXPECT_EQ(p.HttpRequests[1].ProxyHost, "");
  EXPECT_EQ(p.HttpClientsCreated, 2);
}

TEST_F(RemoteFetchTest, LocalAddressesNeverReadTheRegistry) {
  p.Registry[kProxyKey]["ProxyHost"] = {true, "proxy.local"};
  p.HttpReplies["HTTP://LOCALHOST:25768/x.ini"] = {true, 200, "x"};
  ASSERT_NE(Fetch("HTTP://LOCALHOST:25768/x.ini"), nullptr);
  ASSERT_EQ(p.HttpRequests.size(), 1u);
  EXPECT_EQ(p.HttpRequests[0].ProxyHost, "");
}

TEST_F(RemoteFetchTest, RegistryErrorsStopTheFetchBeforeAnyRequest) {
  p.Registry[kProxyKey]["ProxyHost"] = {false, "\x01"};
  EXPECT_THROW(Fetch(), ERegistryException);
  EXPECT_TRUE(p.HttpRequests.empty());
}

TEST_F(RemoteFetchTest, WebIniFileOverAnAddressReadsTheServedText) {
  p.HttpReplies[kUrl] = {true, 200, "[Stub]\nPath=D:\\apps\n"};
  TWebIniFile ini(p, "C:\\Apps\\Marrowgate.exe", kUrl);
  EXPECT_EQ(ini.ReadString("Stub", "Path", "none"), "D:\\apps");
  // A second macro naming the address reads the cached copy.
  EXPECT_EQ(ini.ExpandValue(std::string("{ini:") + kUrl + ",Stub,Path}"), "D:\\apps");
  EXPECT_EQ(ini.ExpandValue("{ini:http://gone.example/k.ini,Stub,Path|fallback}"), "fallback");
  EXPECT_EQ(p.HttpRequests.size(), 2u);
}

}  // namespace
}  // namespace kaldo
