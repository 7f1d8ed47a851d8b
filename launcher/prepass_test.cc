#include "launcher/prepass.h"

#include <gtest/gtest.h>

#include "data/number_text.h"
#include "platform/fake_platform.h"

namespace kaldo {
namespace {

std::string Show(const std::vector<TAssignment>& assignments) {
  std::string out;
  for (const TAssignment& a : assignments) out += "[" + a.Name + "=" + a.Value + "]";
  return out;
}

std::string Assignments(std::vector<std::string> args) {
  args.insert(args.begin(), "C:\\Apps\\Marrowgate.exe");
  return Show(ComputePrepass(args).Assignments);
}

// A /URL= argument as a link handler passes it: the payload percent-encoded after "///".
std::string Url(const std::string& payload) {
  std::string encoded;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : payload) {
    if (isalnum(c) || c == '=' || c == '.') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "/URL=kaldo://open///" + encoded;
}

TEST(Prepass, SetAssignments) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"/SET", "A=1"}, "[A=1]"},
      {{"/set", "A=1"}, "[A=1]"},
      {{"/Set", "A"}, "[A=]"},
      {{"/SET", "A=b=c"}, "[A=b=c]"},
      {{"x", "/SET"}, ""},
      {{"/SET", "/SET", "A=1"}, "[/SET=]"},
      {{"/SET", "/URL=x///{\"a\":\"B=2\"}"}, "[/URL=x///{\"a\":\"B=2\"}]"},
      {{"/SET", "A=1 2"}, "[A=1 2]"},
      {{"/SET", "=x"}, "[=x]"},
      {{"/SETX", "A=1"}, ""},
      {{"/SET", "A=1", "/SET", "A=2"}, "[A=1][A=2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Assignments(c.args), c.want);
  }
}

TEST(Prepass, UrlPayloads) {
  struct Case {
    std::string arg;
    std::string want;
  } cases[] = {
      {Url("{\"a\":\"CLIENT=7\",\"b\":\"MODE=view\"}"), "[CLIENT=7][MODE=view]"},
      {"/url=x///{\"a\":\"A=1\"}", "[A=1]"},
      {"/URL=x//{\"a\":\"A=1\"}", ""},
      {Url("{\"b\":\"X=2\",\"a\":\"X=1\"}"), "[X=1][X=2]"},  // member order, so the last name wins
      {Url("{\"n\":5}"), "[5=]"},
      {Url("{\"t\":true,\"z\":null,\"o\":{\"k\":\"v\"}}"), "[{\"k\": \"v\"}=][true=]"},
      {Url("[\"A=1\"]"), ""},
      {Url("\"A=1\""), ""},
      {Url("{garbage"), ""},
      {Url("{\"a\":\"A=1?x\",\"b\":\"B=2\"}"), ""},  // a "?" cuts the payload, even inside a string
      {Url("{\"a\":\"A=1\"}") + "?query", "[A=1]"},
      {"/URL=a?b///{\"a\":\"A=1\"}", ""},
      {"/URL=x///{a:'A=1+2'}", "[A=1+2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(Assignments({c.arg}), c.want);
  }
}

TEST(Prepass, UrlPayloadCannotSetProtectedVariables) {
  const TPrepassResult r = ComputePrepass(
      {"prog", Url("{\"a\":\"PATH=C:\\\\evil\",\"b\":\"COR_PROFILER_PATH=x\",\"c\":\"ld_preload=y\",\"d\":\"OK=1\","
                   "\"e\":\"=z\",\"f\":\"A\\u0001B=1\"}")});
  EXPECT_EQ(Show(r.Assignments), "[OK=1]");
  EXPECT_EQ(r.Refused.size(), 5u);
  // Whoever writes the command line may set them with /SET.
  EXPECT_EQ(Assignments({"/SET", "PATH=C:\\bin"}), "[PATH=C:\\bin]");
}

TEST(Prepass, PercentDecoding) {
  EXPECT_EQ(PercentDecode("a%20b%2fc%2Fd"), "a b/c/d");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(PercentDecode("a+b"), "a+b");
}

TEST(Prepass, RunSetsTheEnvironmentInOrderAndIgnoresFailures) {
  FakePlatform p;
  RunCommandLinePrepass(p, {"prog", "/SET", "=bad", "/SET", "A=1", Url("{\"a\":\"B=2\"}"), "/SET", "A=3"});
  EXPECT_EQ(p.Env["A"], "3");
  EXPECT_EQ(p.Env["B"], "2");
  EXPECT_EQ(p.Env.size(), 2u);
  EXPECT_EQ(p.Utf8Variables, (std::set<std::string>{"A", "B"})) << "set as UTF-8, so no character is lost";
}

TEST(Prepass, FloatMembersTakeTheUsersDecimalSeparator) {
  FakePlatform p;
  p.DecimalSeparator = ',';
  RunCommandLinePrepass(p, {"prog", "/URL=x///{\"a\":\"A=1\",\"f\":1.5}"});
  UserFormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(p.Env.count("1,5"), 1u);
  EXPECT_EQ(p.Env["A"], "1");
}

}  // namespace
}  // namespace kaldo
