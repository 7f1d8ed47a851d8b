#include "config/proxy_settings.h"

#include <gtest/gtest.h>

#include <random>

#include "config/settings.h"
#include "config/testing/pattern_reference.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"

namespace kaldo {
namespace {

TEST(MatchesPattern, Table) {
  struct Case {
    std::string url, pattern;
    bool want;
  };
  const Case cases[] = {
      // Literal patterns must cover the whole URL.
      {"http://a/", "http://a/", true},
      {"http://a/x", "http://a/", false},
      {"http://a", "http://a/", false},
      {"", "", true},
      {"x", "", false},
      // "%" alone, leading, trailing, inner.
      {"http://any.host:1/path", "%", true},
      {"", "%", true},
      {"", "%%", true},
      {"http://proxy.example/", "http://%", true},
      {"https://proxy.example/", "http://%", false},
      {"http://intra.example:8080/x", "%:8080/%", true},
      {"http://intra.example:80/x", "%:8080/%", false},
      {"http://a.example/", "%.example/", true},
      {"abc", "ab%bc", false},  // the two literals cannot share the "b"
      {"abbc", "ab%bc", true},
      {"axxbyyc", "a%b%c", true},
      {"axxbyy", "a%b%c", false},
      {"ab", "a%%b", true},
      {"ab", "%b", true},
      {"ba", "%b", false},
      // A "%" takes whatever run makes the rest fit, not the first place where the next literal occurs
      // (the first-occurrence rule said no to each of these).
      {"http://cfg.intra.example/x.intra.example/", "%.intra.example/", true},
      {"http://host/", "%/", true},
      {"http://host/a/b", "http://%/b", true},
      {"abab", "%b", true},
      {"abb", "%b", true},
      {"abc", "%_c", true},
      {"aXbXc", "%X%X%c", true},
      {"http://x:8080/a:8080/", "%:8080/", true},
      {"http://x:8080/a:8081/", "%:8080/", false},
      // "_" takes exactly one character.
      {"xc", "%_c", true},
      {"c", "%_c", false},
      {"ab", "a_", true},
      {"a", "a_", false},
      {"abc", "a_", false},
      {"abc", "a__", true},
      {"abc", "a_%", true},
      {"axbc", "a_%c", true},
      {"ab", "%__", true},
      {"a", "%__", false},
      // "\" makes the next character literal; a trailing one matches nothing.
      {"a%b", "a\\%b", true},
      {"axb", "a\\%b", false},
      {"a_b", "a\\_b", true},
      {"axb", "a\\_b", false},
      {"a\\b", "a\\\\b", true},
      {"a\\", "a\\\\", true},
      {"a", "a\\", false},
      {"a\\", "a\\", false},
      {"a\\", "%\\", false},
      {"xx%y", "%\\%y", true},
      {"xx%yz", "%\\%y", false},
      {"x%y%y", "%\\%y", true},
      {"ab", "a\\b", true},  // an escaped ordinary character is that character
      {"a\\b", "a\\b", false},
      // Case-sensitive, byte for byte.
      {"http://host/", "HTTP://%", false},
      {"http://host/\xE4", "%/\xE4", true},
      {std::string("a\0b", 3), std::string("a_b"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("url \"" + c.url + "\" pattern \"" + c.pattern + "\"");
    EXPECT_EQ(MatchesPattern(c.url, c.pattern), c.want);
    EXPECT_EQ(testing_support::WildcardReference(c.url, c.pattern), c.want) << "the model disagrees";
  }
}

// Random patterns and URLs over a few letters and the three special characters, where the wildcards have
// the most ways to go wrong: the matcher agrees with the plain model, and every pair that the older
// first-occurrence rule matched still matches.
TEST(MatchesPattern, AgreesWithTheModelOnRandomPairs) {
  std::mt19937 random(7);
  const std::string patternChars = "ab%%_\\";
  const std::string urlChars = "ab%_\\";
  int matches = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string url, pattern;
    for (size_t n = random() % 9; n > 0; --n) url += urlChars[random() % urlChars.size()];
    for (size_t n = random() % 8; n > 0; --n) pattern += patternChars[random() % patternChars.size()];
    const bool want = testing_support::WildcardReference(url, pattern);
    matches += want;
    ASSERT_EQ(MatchesPattern(url, pattern), want) << "url \"" << url << "\" pattern \"" << pattern << "\"";
    if (testing_support::FirstOccurrenceReference(url, pattern)) {
      ASSERT_TRUE(want) << "no longer matches: url \"" << url << "\" pattern \"" << pattern << "\"";
    }
  }
  // Both answers must be common, or the comparison shows little.
  EXPECT_GT(matches, 10000);
  EXPECT_LT(matches, 190000);
}

constexpr char kKey[] = "abcdefghijklmnopqrstuvwx";
constexpr char kProxyKey[] = "SOFTWARE\\ORVANTEK\\PROXY";

class ApplyProxySettingsTest : public testing::Test {
 protected:
  void Set(const std::string& name, const std::string& value) { platform.Registry[kProxyKey][name] = {true, value}; }
  void SetDefaultProxy() {
    Set("ProxyHost", "proxy.example");
    Set("ProxyPort", "3128");
    Set("ProxyUser", "max");
    Set("ProxyPass", keyed.Cipher().Encrypt("geheim"));
  }
  // The four values after applying the settings for url to a fresh client.
  std::vector<std::string> Apply(const std::string& url) {
    auto client = platform.CreateHttpClient();
    ApplyProxySettings(platform, *settings, *client, url);
    return {client->ProxyHost, client->ProxyPort, client->ProxyUser, client->ProxyPass};
  }

  FakePlatform platform;
  const TSettings keyed{TSecurity(kKey), TFormatSettings()};
  const TSettings* settings = &keyed;  // the settings of the run
  const std::vector<std::string> direct{"", "8080", "", ""};
  const std::vector<std::string> byDefault{"proxy.example", "3128", "max", "geheim"};
};

TEST_F(ApplyProxySettingsTest, LocalAddressesAreLeftAloneOthersReadTheRegistry) {
  SetDefaultProxy();
  struct Case {
    std::string url;
    bool local;
  };
  const Case cases[] = {
      {"http://localhost:25768/client/KALDO.ini", true},
      {"HTTP://LOCALHOST/x", true},
      {"http://127.0.0.1/x", true},
      {"http://127.0.0.10/x", true},        // a plain prefix test
      {"http://localhost.example.com/", true},
      {"https://localhost/x", false},
      {"http://[::1]/x", false},
      {"http://127.0.0.2/x", false},
      {"http://server.example/KALDO.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Apply(c.url), c.local ? direct : byDefault);
  }
}

TEST_F(ApplyProxySettingsTest, MissingKeyMeansDirectAndIsNotCreated) {
  EXPECT_EQ(Apply("http://localhost/"), direct);
  EXPECT_TRUE(platform.OpenedRegistryKeys.empty());  // nothing opened for a local address
  EXPECT_EQ(Apply("http://server.example/"), direct);
  EXPECT_EQ(platform.OpenedRegistryKeys, std::vector<std::string>{"\\SOFTWARE\\ORVANTEK\\PROXY"});
  EXPECT_TRUE(platform.Registry.empty());
}

TEST_F(ApplyProxySettingsTest, FirstMatchingExceptionWins) {
  SetDefaultProxy();
  Set("EXCEPTION", "3");
  Set("EXCEPTION.0", "%:8080/%");
  Set("ProxyHost.0", "first.example");
  Set("EXCEPTION.1", "%:80%");
  Set("ProxyHost.1", "second.example");
  Set("ProxyPort.1", "81");
  Set("EXCEPTION.2", "%.intra/%");  // no host of its own: goes direct
  EXPECT_EQ(Apply("http://server.example:8080/a"), (std::vector<std::string>{"first.example", "8080", "", ""}));
  EXPECT_EQ(Apply("http://server.example:80/a"), (std::vector<std::string>{"second.example", "81", "", ""}));
  EXPECT_EQ(Apply("http://files.intra/KALDO.ini"), direct);
  EXPECT_EQ(Apply("http://server.example/a"), byDefault);
  // The URL is lower-cased before the patterns see it; an upper-case pattern never matches.
  EXPECT_EQ(Apply("HTTP://FILES.INTRA/KALDO.INI"), direct);
  Set("EXCEPTION.2", "%.INTRA/%");
  EXPECT_EQ(Apply("http://files.intra/KALDO.ini"), byDefault);
}

TEST_F(ApplyProxySettingsTest, ExceptionCountAndEntries) {
  SetDefaultProxy();
  Set("EXCEPTION.0", "%");
  Set("ProxyHost.0", "zero.example");
  Set("EXCEPTION.2", "%");
  Set("ProxyHost.2", "two.example");
  struct Case {
    std::string count;
    std::string wantHost;
  };
  const Case cases[] = {
      {"1", "zero.example"}, {"+1", "zero.example"}, {"0", "proxy.example"},  {"-1", "proxy.example"},
      {"", "proxy.example"}, {"x", "proxy.example"}, {"1x", "proxy.example"}, {"99999999999", "proxy.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("EXCEPTION \"" + c.count + "\"");
    Set("EXCEPTION", c.count);
    EXPECT_EQ(Apply("http://server.example/")[0], c.wantHost);
  }
  // An empty or absent pattern skips its entry; later entries are still looked at.
  Set("EXCEPTION", "3");
  Set("EXCEPTION.0", "");
  EXPECT_EQ(Apply("http://server.example/")[0], "two.example");
}

// Each entry costs registry reads on every fetch, so a count above the limit reads as the limit and says
// so in the trace: entry 999 is the last one looked at.
TEST_F(ApplyProxySettingsTest, ExceptionCountAboveTheLimitReadsAsTheLimit) {
  SetDefaultProxy();
  Set("EXCEPTION.1000", "%");
  Set("ProxyHost.1000", "beyond.example");
  struct Case {
    std::string count;
    bool entry999;
    std::string wantHost;
    bool traced;
  };
  const Case cases[] = {
      {"2147483647", true, "last.example", true},  {"2147483647", false, "proxy.example", true},
      {"1001", false, "proxy.example", true},      {"1000", true, "last.example", false},
      {"1000", false, "proxy.example", false},     {"999", true, "proxy.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("EXCEPTION \"" + c.count + "\"" + (c.entry999 ? " with entry 999" : ""));
    Set("EXCEPTION", c.count);
    platform.Registry[kProxyKey].erase("EXCEPTION.999");
    if (c.entry999) {
      Set("EXCEPTION.999", "%");
      Set("ProxyHost.999", "last.example");
    }
    platform.DebugLines.clear();
    EXPECT_EQ(Apply("http://server.example/")[0], c.wantHost);
    if (c.traced) {
      ASSERT_EQ(platform.DebugLines.size(), 1u);
      EXPECT_NE(platform.DebugLines[0].find(c.count), std::string::npos) << platform.DebugLines[0];
      EXPECT_NE(platform.DebugLines[0].find("1000"), std::string::npos) << platform.DebugLines[0];
    } else {
      EXPECT_TRUE(platform.DebugLines.empty());
    }
  }
}

TEST_F(ApplyProxySettingsTest, AbsentValuesKeepTheClientsOwn) {
  Set("ProxyHost", "proxy.example");
  auto client = platform.CreateHttpClient();
  client->ProxyPort = "9000";
  client->ProxyUser = "own user";
  client->ProxyPass = "own password";
  ApplyProxySettings(platform, *settings, *client, "http://server.example/");
  EXPECT_EQ(client->ProxyHost, "proxy.example");
  EXPECT_EQ(client->ProxyPort, "9000");
  EXPECT_EQ(client->ProxyUser, "own user");
  EXPECT_EQ(client->ProxyPass, "own password");
}

TEST_F(ApplyProxySettingsTest, PasswordIsDeciphered) {
  SetDefaultProxy();
  Set("ProxyPass", " 2C5B\r\ntBEAkC ");  // "pass" under the key, with the line breaks a .reg file may carry
  EXPECT_EQ(Apply("http://server.example/")[3], "pass");
  Set("ProxyPass", "not a cipher text");
  EXPECT_EQ(Apply("http://server.example/")[3], "");
  Set("ProxyPass", "");
  EXPECT_EQ(Apply("http://server.example/")[3], "");
  // Without an installed key every stored password counts as empty, an absent one keeps the client's.
  const TSettings noKey;
  settings = &noKey;
  Set("ProxyPass", "2C5BtBEAkC");
  EXPECT_EQ(Apply("http://server.example/")[3], "");
  platform.Registry[kProxyKey].erase("ProxyPass");
  auto client = platform.CreateHttpClient();
  client->ProxyPass = "own password";
  ApplyProxySettings(platform, *settings, *client, "http://server.example/");
  EXPECT_EQ(client->ProxyPass, "own password");
}

// Reading the key costs a file read; a fetch reads it only when the entry it uses stores a password, and
// then once for the run, however many fetches follow.
TEST_F(ApplyProxySettingsTest, KeyIsLookedUpOnlyForAStoredPassword) {
  int lookups = 0;
  const TSettings counted(
      [&] {
        ++lookups;
        return TSecurity(kKey);
      },
      [] { return TFormatSettings(); });
  settings = &counted;
  Set("EXCEPTION", "1");
  Set("EXCEPTION.0", "http://inside.example/%");
  Set("ProxyHost.0", "inner.example");
  Set("ProxyPass.0", keyed.Cipher().Encrypt("inner"));
  Set("ProxyHost", "proxy.example");
  Apply("http://localhost/x");
  Apply("http://server.example/");
  EXPECT_EQ(lookups, 0) << "no password stored where these fetches look";
  EXPECT_EQ(Apply("http://inside.example/a")[3], "inner");
  EXPECT_EQ(Apply("http://inside.example/b")[3], "inner");
  EXPECT_EQ(lookups, 1);
}

TEST_F(ApplyProxySettingsTest, TypeErrorPropagatesWithTheValueName) {
  SetDefaultProxy();
  for (const std::string name : {"EXCEPTION", "ProxyPort", "ProxyPass"}) {
    SCOPED_TRACE(name);
    platform.Registry[kProxyKey][name] = {false, "\x01\x00\x00\x00"};
    auto client = platform.CreateHttpClient();
    try {
      ApplyProxySettings(platform, *settings, *client, "http://server.example/");
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_NE(std::string(e.what()).find("'" + name + "'"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("geheim"), std::string::npos);
    }
    SetDefaultProxy();
    Set("EXCEPTION", "0");
  }
  // A type error in an entry that is never reached does not matter.
  Set("EXCEPTION", "2");
  Set("EXCEPTION.0", "%");
  platform.Registry[kProxyKey]["EXCEPTION.1"] = {false, ""};
  EXPECT_EQ(Apply("http://server.example/")[0], "");
}

}  // namespace
}  // namespace kaldo
