#include "launcher/prepass.h"

#include <gtest/gtest.h>

#include "launcher/startup.h"
#include "platform/fake_platform.h"

namespace kaldo {
namespace {

// The number format of a user whose decimal separator is ".".
const TUserFormat kDotFormat{TFormatSettings()};

// The assignments that would be made, in order; skipped ones as "-NAME(rule)".
std::string Show(const std::vector<TAssignment>& assignments) {
  std::string out;
  for (const TAssignment& a : assignments) {
    if (a.Skip == TSkipRule::None)
      out += "[" + a.Name + "=" + a.Value + "]";
    else
      out += "-" + a.Name + "(" + SkipRuleText(a.Skip) + ")";
  }
  return out;
}

std::string Assignments(std::vector<std::string> args) {
  args.insert(args.begin(), "C:\\Apps\\Marrowgate.exe");
  return Show(ComputePrepass(args, kDotFormat).Assignments);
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

TEST(Prepass, PolicyRefusesOnlyPayloadAssignments) {
  TPrepassResult r = ComputePrepass(
      {"prog", "/SET", "PATH=C:\\bin",
       Url("{\"a\":\"PATH=C:\\\\evil\",\"b\":\"COR_PROFILER_PATH=x\",\"c\":\"ld_preload=y\",\"d\":\"OK=1\","
           "\"e\":\"=z\",\"f\":\"A\\u0001B=1\",\"g\":\"\\uff2a\\uff21\\uff36\\uff21_TOOL_OPTIONS=planted\","
           "\"h\":\"KALDO_STUB_DEPTH=8\",\"i\":\"stub.Ledger.exe=C:\\\\x\"}")}, kDotFormat);
  EXPECT_TRUE(r.NeedsUrlPolicy());
  ApplyUrlPolicy(r, TUrlVariablePolicy());
  // Whoever writes the command line may set anything with /SET.
  EXPECT_EQ(Show(r.Assignments),
            "[PATH=C:\\bin]-PATH(system folders and search paths)-COR_PROFILER_PATH(interpreters and runtimes)"
            "-ld_preload(C library and loader)[OK=1]-(empty name or control character)"
            "-A\x01" "B(empty name or control character)"
            "-\xEF\xBC\xAA\xEF\xBC\xA1\xEF\xBC\xB6\xEF\xBC\xA1_TOOL_OPTIONS(name not printable ASCII)"
            "-KALDO_STUB_DEPTH(the launcher's own names)-stub.Ledger.exe(the launcher's own names)");
}

TEST(Prepass, AtMostAThousandAssignmentsFromSetAndUrlTogether) {
  const auto sets = [](int n) {
    std::vector<std::string> args{"prog"};
    for (int i = 0; i < n; ++i) {
      args.push_back("/SET");
      args.push_back(std::string("V").append(std::to_string(i)).append("=x"));
    }
    return args;
  };
  struct Case {
    int sets;
    std::string payload;
    size_t made, skipped;
  } cases[] = {
      {1000, "", 1000, 0},
      {1001, "", 1000, 1},
      {999, Url("{\"a\":\"A=1\"}"), 1000, 0},
      {999, Url("{\"a\":\"A=1\",\"b\":\"B=2\"}"), 1000, 1},
      {1000, Url("{\"a\":\"A=1\"}"), 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sets) + " " + c.payload);
    std::vector<std::string> args = sets(c.sets);
    if (!c.payload.empty()) args.push_back(c.payload);
    const TPrepassResult r = ComputePrepass(args, kDotFormat);
    size_t made = 0;
    for (const TAssignment& a : r.Assignments) made += a.Skip == TSkipRule::None;
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(r.Assignments.size() - made, c.skipped);
    for (size_t i = 0; i < r.Assignments.size(); ++i)
      ASSERT_EQ(r.Assignments[i].Skip, i < 1000 ? TSkipRule::None : TSkipRule::OverLimit) << i;
  }
  // Skipped by the limit, a payload needs no policy.
  std::vector<std::string> args = sets(1000);
  args.push_back(Url("{\"a\":\"A=1\"}"));
  EXPECT_FALSE(ComputePrepass(args, kDotFormat).NeedsUrlPolicy());
}

TEST(Prepass, PayloadSetsNoMoreTextThanItsArgumentCarried) {
  // A raw control character costs three bytes percent-encoded, and the text form of an object writes it as
  // six; the member after it is skipped as well, as are all later ones of that payload.
  const std::string controls(200, '\x01');
  const std::string big = Url("{\"a\":\"A=1\",\"b\":{\"k\":\"" + controls + "\"},\"c\":\"C=3\"}");
  const TPrepassResult r = ComputePrepass({"prog", big, Url("{\"d\":\"D=4\"}")}, kDotFormat);
  ASSERT_EQ(r.Assignments.size(), 4u);
  EXPECT_EQ(r.Assignments[0].Skip, TSkipRule::None);
  EXPECT_EQ(r.Assignments[1].Skip, TSkipRule::OverSize);
  EXPECT_EQ(r.Assignments[2].Skip, TSkipRule::OverSize);
  EXPECT_EQ(r.Assignments[3].Skip, TSkipRule::None);  // the next argument carries its own text
  // The same object without the blow-up fits.
  const TPrepassResult fits =
      ComputePrepass({"prog", Url("{\"b\":{\"k\":\"" + std::string(200, 'x') + "\"}}")}, kDotFormat);
  ASSERT_EQ(fits.Assignments.size(), 1u);
  EXPECT_EQ(fits.Assignments[0].Skip, TSkipRule::None);
}

TEST(Prepass, PercentDecoding) {
  EXPECT_EQ(PercentDecode("a%20b%2fc%2Fd"), "a b/c/d");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(PercentDecode("a+b"), "a+b");
}

TEST(Prepass, SetsInOrderSkipsRefusedAndIgnoresFailures) {
  FakePlatform p;
  TPrepassResult r = ComputePrepass(
      {"prog", "/SET", "=bad", "/SET", "A=1", Url("{\"a\":\"B=2\",\"b\":\"BASH_ENV=x\"}"), "/SET", "A=3"},
      kDotFormat);
  const size_t awaiting = r.FirstAwaitingPolicy();
  EXPECT_EQ(awaiting, 2u);
  SetPrepassAssignments(p, r, 0, awaiting);
  EXPECT_EQ(p.Env, (std::map<std::string, std::string>{{"A", "1"}}));
  ApplyUrlPolicy(r, TUrlVariablePolicy());
  SetPrepassAssignments(p, r, awaiting, r.Assignments.size());
  EXPECT_EQ(p.Env, (std::map<std::string, std::string>{{"A", "3"}, {"B", "2"}}));
  EXPECT_EQ(p.Utf8Variables, (std::set<std::string>{"A", "B"})) << "set as UTF-8, so no character is lost";
}

// A payload's \u escapes give UTF-8 (bytes written out by hand here); a NUL in a value, which no
// environment holds, skips the assignment, so the launch and stubctl prepass tell the same. /SET text is
// taken as it is.
TEST(Prepass, PayloadEscapesAndNul) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{Url(R"({"a":"A=\u4e2d\u6587"})")}, "[A=\xE4\xB8\xAD\xE6\x96\x87]"},
      {{Url(R"({"a":"A=\ud83d\ude00"})")}, "[A=\xF0\x9F\x98\x80]"},
      {{Url(R"({"a":"\u00c4=\u00e9"})")}, "[\xC3\x84=\xC3\xA9]"},
      {{Url(R"({"a":"A=x\u0000y","b":"B=1"})")}, "-A(value holds a NUL character)[B=1]"},
      {{Url(R"({"a":"A=\u0000"})")}, "-A(value holds a NUL character)"},
      {{"/SET", R"(A=\u4e2d)"}, R"([A=\u4e2d])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Assignments(c.args), c.want);
  }
}

TEST(Prepass, FloatMembersTakeTheUsersDecimalSeparator) {
  FakePlatform p;
  p.DecimalSeparator = ',';
  TPrepassResult r;
  {
    const TStartup startup(p);
    r = ComputePrepass({"prog", "/URL=x///{\"a\":\"A=1\",\"f\":1.5}"}, startup.Settings().UserFormat());
  }
  EXPECT_EQ(Show(r.Assignments), "[A=1][1,5=]");
}

}  // namespace
}  // namespace kaldo
