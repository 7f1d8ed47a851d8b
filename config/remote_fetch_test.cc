#include "config/remote_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/load_session.h"
#include "config/saved_copy.h"
#include "config/saved_copy_store.h"
#include "config/settings.h"
#include "config/web_ini_file.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"

namespace kaldo {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

constexpr char kUrl[] = "http://cfg.example:25768/client/KALDO.ini";
constexpr char kProxyKey[] = "SOFTWARE\\ORVANTEK\\PROXY";

class RemoteFetchTest : public testing::Test {
 protected:
  const std::string* Fetch(const std::string& url = kUrl) { return FetchRemote(p, url, owner, session); }
  FakePlatform p;
  TLoadSession session{kSettings};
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
    if (body) {
      EXPECT_EQ(*body, c.reply.Body);
    }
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
  TWebIniFile ini(p, kSettings, "C:\\Apps\\Marrowgate.exe", kUrl);
  EXPECT_EQ(ini.ReadString("Stub", "Path", "none"), "D:\\apps");
  // A second macro naming the address reads the cached copy.
  EXPECT_EQ(ini.ExpandValue(std::string("{ini:") + kUrl + ",Stub,Path}"), "D:\\apps");
  EXPECT_EQ(ini.ExpandValue("{ini:http://gone.example/k.ini,Stub,Path|fallback}"), "fallback");
  EXPECT_EQ(p.HttpRequests.size(), 2u);
}

// The proxy password reaches the request deciphered with the key of the settings the root was opened with,
// for the root's own fetch and for the fetches of the files its macros name.
TEST_F(RemoteFetchTest, TheRootsSettingsDecipherTheProxyPassword) {
  const TSettings keyed(TSecurity("abcdefghijklmnopqrstuvwx"), TFormatSettings());
  p.Registry[kProxyKey]["ProxyHost"] = {true, "proxy.local"};
  p.Registry[kProxyKey]["ProxyPass"] = {true, "2C5BtBEAkC"};  // "pass" under that key
  p.HttpReplies[kUrl] = {true, 200, "[Stub]\nPath={ini:http://other.example/o.ini,Stub,Path}\n"};
  p.HttpReplies["http://other.example/o.ini"] = {true, 200, "[Stub]\nPath=D:\\apps\n"};
  for (const TSettings* settings : {&keyed, &kSettings}) {
    const std::string want = settings == &keyed ? "pass" : "";
    SCOPED_TRACE("password \"" + want + "\"");
    p.HttpRequests.clear();
    TWebIniFile ini(p, *settings, "C:\\Apps\\Marrowgate.exe", kUrl);
    EXPECT_EQ(ini.ReadString("Stub", "Path", "none"), "D:\\apps");
    ASSERT_EQ(p.HttpRequests.size(), 2u);
    for (const FakeHttpRequest& request : p.HttpRequests) EXPECT_EQ(request.ProxyPass, want) << request.Url;
  }
}

// With saved copies on: what the loader gets, what the copy holds afterwards and what the launch records,
// for each way a fetch can end, with a whole copy at hand and without one.
class FailoverTest : public RemoteFetchTest {
 protected:
  static constexpr int64_t kSavedAt = 1'790'000'000;
  static constexpr int64_t kNow = kSavedAt + 3600;
  FailoverTest() {
    session.SavedCopies = true;
    session.FailoverAfter = std::chrono::seconds(3);
    session.Now = [] { return kNow; };
  }
  void SaveOld() { ASSERT_TRUE(StoreSavedCopy(p, kUrl, {"", "\"old\"", "Mon, 14 Dec 2026 08:00:00 GMT", kSavedAt, "[Stub]\nPath=OLD\n"})); }
  std::optional<TSavedCopy> Copy() {
    std::string problem;
    return LoadSavedCopy(p, kUrl, problem);
  }
};

TEST_F(FailoverTest, EachEndOfAFetchWithAndWithoutACopy) {
  auto failed = [](THttpFailure f) {
    FakeHttpReply r;
    r.Completed = false;
    r.Failure = f;
    return r;
  };
  const std::string old = "[Stub]\nPath=OLD\n";
  const std::string fresh = "[Stub]\nPath=NEW\n";
  struct Case {
    std::string name;
    FakeHttpReply reply;
    std::optional<std::string> withCopy;     // what the loader gets when a copy exists
    std::optional<std::string> withoutCopy;  // ... and when none does
    TFetchOutcome outcomeWithCopy;
    std::string reason;  // of the record, with a copy
  } cases[] = {
      {"200", {true, 200, fresh, "\"new\"", "Thu, 17 Dec 2026 00:00:00 GMT"}, fresh, fresh, TFetchOutcome::kFetched, ""},
      {"304", {true, 304, "", "\"old\""}, old, std::nullopt, TFetchOutcome::kNotModified, ""},
      {"refused", failed(THttpFailure::kRefused), old, std::nullopt, TFetchOutcome::kCopyUsed,
       "the server refused the connection"},
      {"name", failed(THttpFailure::kNameNotResolved), old, std::nullopt, TFetchOutcome::kCopyUsed,
       "the server's name could not be resolved"},
      {"silent", failed(THttpFailure::kTimedOut), old, std::nullopt, TFetchOutcome::kCopyUsed, "no answer within 3 s"},
      {"tls", failed(THttpFailure::kTls), old, std::nullopt, TFetchOutcome::kCopyUsed,
       "the secure connection (TLS) could not be established"},
      {"reset", failed(THttpFailure::kReset), old, std::nullopt, TFetchOutcome::kCopyUsed,
       "the connection was closed before the answer was complete"},
      {"cut short", failed(THttpFailure::kCutShort), old, std::nullopt, TFetchOutcome::kCopyUsed,
       "the answer was cut short"},
      {"too large", failed(THttpFailure::kTooLarge), old, std::nullopt, TFetchOutcome::kCopyUsed,
       "the answer is larger than 16 MiB"},
      {"500", {true, 500, "oops"}, old, std::nullopt, TFetchOutcome::kCopyUsed, "the server answered 500"},
      {"503", {true, 503, "busy"}, old, std::nullopt, TFetchOutcome::kCopyUsed, "the server answered 503"},
      {"404", {true, 404, "gone"}, std::nullopt, std::nullopt, TFetchOutcome::kAnswered, "the server answered 404"},
      {"403", {true, 403, ""}, std::nullopt, std::nullopt, TFetchOutcome::kAnswered, "the server answered 403"},
      {"499", {true, 499, ""}, std::nullopt, std::nullopt, TFetchOutcome::kAnswered, "the server answered 499"},
  };
  for (const Case& c : cases) {
    for (const bool haveCopy : {true, false}) {
      SCOPED_TRACE(c.name + (haveCopy ? " with a copy" : " without a copy"));
      p = FakePlatform();
      session.Fetches.clear();
      if (haveCopy) SaveOld();
      p.HttpReplies[kUrl] = c.reply;
      const std::string* body = Fetch();
      const auto& want = haveCopy ? c.withCopy : c.withoutCopy;
      ASSERT_EQ(body != nullptr, want.has_value());
      if (body) {
        EXPECT_EQ(*body, *want);
      }

      // The request: conditional and held to FailoverAfter only when a copy exists.
      ASSERT_EQ(p.HttpRequests.size(), 1u);
      const THttpRequest& sent = p.HttpRequests[0].Request;
      EXPECT_EQ(sent.IfNoneMatch, haveCopy ? "\"old\"" : "");
      EXPECT_EQ(sent.IfModifiedSince, haveCopy ? "Mon, 14 Dec 2026 08:00:00 GMT" : "");
      EXPECT_EQ(sent.TimeLimit, haveCopy ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(0));

      // The copy afterwards: replaced by a 200, refreshed by a 304, else as it was (or still none).
      const auto copy = Copy();
      if (c.reply.Completed && c.reply.Status == 200) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Body, fresh);
        EXPECT_EQ(copy->ETag, "\"new\"");
        EXPECT_EQ(copy->LastModified, "Thu, 17 Dec 2026 00:00:00 GMT");
        EXPECT_EQ(copy->Fetched, kNow);
      } else if (haveCopy) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Body, old);
        EXPECT_EQ(copy->ETag, "\"old\"");
        EXPECT_EQ(copy->Fetched, c.outcomeWithCopy == TFetchOutcome::kNotModified ? kNow : kSavedAt);
      } else {
        EXPECT_FALSE(copy);
      }

      ASSERT_EQ(session.Fetches.size(), 1u);
      const TFetchRecord& record = session.Fetches[0];
      EXPECT_EQ(record.Address, kUrl);
      if (haveCopy) {
        EXPECT_EQ(record.Outcome, c.outcomeWithCopy);
        EXPECT_EQ(record.Reason, c.reason);
      } else if (!want) {
        EXPECT_TRUE(record.Outcome == TFetchOutcome::kFailed || record.Outcome == TFetchOutcome::kAnswered);
      }
      // The trace names the address, the copy's time and age, and the reason, when the copy stood in.
      const bool stoodIn = haveCopy && c.outcomeWithCopy == TFetchOutcome::kCopyUsed;
      const std::string line = "saved copy of " + std::string(kUrl) + " used (fetched 2026-09-21 14:13:20 UTC, 60 min old): " + c.reason;
      EXPECT_EQ(std::count(p.DebugLines.begin(), p.DebugLines.end(), line), stoodIn ? 1 : 0);
    }
  }
}

// A copy that is not whole, or not of this address, is never used: the fetch goes out as if there were
// none, and the trace says why.
TEST_F(FailoverTest, DamagedCopiesAreIgnoredAndTraced) {
  const std::string path = p.SavedFolder + "\\" + SavedCopyFileName(kUrl);
  const std::string whole = EncodeSavedCopy({kUrl, "\"e\"", "", kSavedAt, "[Stub]\nPath=OLD\n"});
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"one byte more", whole + "x"},
      {"a body byte changed", whole.substr(0, whole.size() - 2) + "X\n"},
      {"another address", EncodeSavedCopy({"http://other.example/KALDO.ini", "", "", kSavedAt, "x"})},
      {"not a copy", "[Stub]\nPath=OLD\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Files[path] = c.bytes;
    p.HttpRequests.clear();
    p.DebugLines.clear();
    p.HttpReplies[kUrl] = {false, 0, ""};
    EXPECT_EQ(Fetch(), nullptr);
    ASSERT_EQ(p.HttpRequests.size(), 1u);
    EXPECT_EQ(p.HttpRequests[0].Request.IfNoneMatch, "");
    EXPECT_EQ(p.HttpRequests[0].Request.TimeLimit.count(), 0);
    ASSERT_EQ(p.DebugLines.size(), 1u);
    EXPECT_EQ(p.DebugLines[0].rfind("saved copy of " + std::string(kUrl) + " ignored: ", 0), 0u) << p.DebugLines[0];
  }
}

// Off (the default), a copy on disk is neither read nor written.
TEST_F(FailoverTest, OffMeansNothingSavedNothingRead) {
  session.SavedCopies = false;
  SaveOld();
  p.HttpReplies[kUrl] = {false, 0, ""};
  EXPECT_EQ(Fetch(), nullptr);
  EXPECT_EQ(p.HttpRequests[0].Request.IfNoneMatch, "");
  EXPECT_EQ(p.HttpRequests[0].Request.TimeLimit.count(), 0);
  p.HttpReplies[kUrl] = {true, 200, "new"};
  ASSERT_NE(Fetch(), nullptr);
  EXPECT_EQ(Copy()->Body, "[Stub]\nPath=OLD\n");
}

// Through a proxy, the proxy attempt and the direct retry share FailoverAfter; a copy still stands in when
// both fail; a full disk keeps the old copy and the served text is still used.
TEST_F(FailoverTest, ProxyRetrySharesTheTimeAndAFullDiskKeepsTheOldCopy) {
  p.Registry[kProxyKey]["ProxyHost"] = {true, "proxy.local"};
  SaveOld();
  FakeHttpReply down;
  down.Completed = false;
  down.Failure = THttpFailure::kRefused;
  p.HttpReplies[kUrl] = down;
  const std::string* body = Fetch();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, "[Stub]\nPath=OLD\n");
  ASSERT_EQ(p.HttpRequests.size(), 2u);
  EXPECT_EQ(p.HttpRequests[0].Request.TimeLimit, std::chrono::milliseconds(3000));
  EXPECT_GT(p.HttpRequests[1].Request.TimeLimit.count(), 0);
  EXPECT_LE(p.HttpRequests[1].Request.TimeLimit, std::chrono::milliseconds(3000));
  EXPECT_EQ(p.HttpRequests[1].ProxyHost, "");

  p.FailReplace = true;
  p.HttpReplies[kUrl] = {true, 200, "[Stub]\nPath=NEW\n"};
  body = Fetch();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, "[Stub]\nPath=NEW\n");
  EXPECT_EQ(Copy()->Body, "[Stub]\nPath=OLD\n");
  EXPECT_EQ(p.DebugLines.back(), "saved copy of " + std::string(kUrl) + " could not be written");
}

// A password in the address never reaches the copy's file or the trace.
TEST_F(FailoverTest, CredentialsInTheAddressAreNotSaved) {
  const std::string url = "http://max:geheim@cfg.example/KALDO.ini";
  p.HttpReplies[url] = {true, 200, "[A]\n"};
  ASSERT_NE(Fetch(url), nullptr);
  ASSERT_EQ(p.ListFiles(p.SavedFolder).size(), 1u);
  const std::string file = p.Files[p.SavedFolder + "\\" + p.ListFiles(p.SavedFolder)[0]];
  EXPECT_EQ(file.find("geheim"), std::string::npos) << file;
  EXPECT_EQ(session.Fetches[0].Address.find("geheim"), std::string::npos);
  p.HttpReplies[url] = {true, 503, ""};
  ASSERT_NE(Fetch(url), nullptr);
  for (const std::string& line : p.DebugLines) EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
}

}  // namespace
}  // namespace kaldo
