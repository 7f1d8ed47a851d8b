#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/web_ini_file.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

constexpr char kRoot[] = "C:\\ProgramData\\KALDO\\KALDO.ini";

// The machine of the worked example: the current file is the local KALDO.ini.
class ExpansionTest : public testing::Test {
 protected:
  void SetUp() override {
    platform.Files[kRoot] =
        "[INIT]\nServer=cfg1\nPort=8080\nWorkPath=D:\\Apps\\\n"
        "[S]\nA={key}-{ini:,T,B}-{key}/{sec}\n"
        "[T]\nB={key}{sec}\n";
    platform.Files["C:\\Other.ini"] = "[S]\nA=other";
    platform.OwnExePath = "C:\\Apps\\Marrowgate.exe";
    platform.CurrentDir = "C:\\Work";
    platform.StartupEnv["ProgramData"] = "C:\\ProgramData";
    platform.Env["ProgramData"] = "D:\\SetLater";
    platform.Env["USERNAME"] = "user1";
    platform.Env["HOMEDRIVE"] = "C:";
    platform.Env["TEMPDIR"] = "%HOMEDRIVE%\\Temp";
    platform.Env["UNSETREF"] = "%NOPE%\\x";
    platform.Env["EMPTY"] = "";
    platform.Env["KEYNAME"] = "Server";
    platform.Env["GROUP"] = "#{env:USERNAME}";
    platform.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["Host"] = {true, std::string("proxy1\0junk", 11)};
    platform.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["Blank"] = {true, ""};
    platform.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["Port"] = {false, "\x50\x1F\0\0"};
    platform.Registry["SOFTWARE\\ORVANTEK"]["Top"] = {true, "%USERNAME%"};
  }

  std::string Expand(const std::string& text) {
    TWebIniFile ini(platform, kSettings, platform.OwnExePath, kRoot);
    return ini.ReadString("-", "-", text);
  }

  FakePlatform platform;
};

TEST_F(ExpansionTest, Templates) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/", "http://cfg1:8080/"},
      {"{ini:,INIT,Host|localhost}", "localhost"},
      {"x{ini:,INIT,Host}", "x"},
      {"{ini:,INIT,Host|a,b|c}", "a,b|c"},
      {"{INI:,init,server}", "cfg1"},
      {"{ini:,INIT,{env:KEYNAME}}", "cfg1"},
      {"{ini:C:\\Other.ini,S,A}", "other"},
      // The name and its parts are the current file's, also when another file is named.
      {"{ini}", kRoot},
      {"{ini:}", kRoot},
      {"{ini:,,}", kRoot},
      {"{ini:,,Name}", "KALDO.ini"},
      {"{ini:,,path}", "C:\\ProgramData\\KALDO\\"},
      {"{ini:,,Drive}", "C:"},
      {"{ini:,,Extension}", ".ini"},
      {"{ini:,,Dir}", "C:\\ProgramData\\KALDO"},
      {"{ini:,,Other}", kRoot},
      {"{ini:C:\\Other.ini,,Name}", "KALDO.ini"},
      {"{ini:,,Path}\\Other.ini", "C:\\ProgramData\\KALDO\\Other.ini"},
      // Separator skipping after a macro: only the same separator, only once.
      {"{ini:,INIT,WorkPath}\\run", "D:\\Apps\\run"},
      {"{ini:,INIT,WorkPath}/run", "D:\\Apps\\/run"},
      {"{ini:,INIT,WorkPath}\\\\run", "D:\\Apps\\\\run"},
      {"x/{env:NOPE}/y", "x/y"},
      {"x\\{env:NOPE}/y", "x\\/y"},
      // Environment: the running one, with %VAR% expanded by the system.
      {"{env:USERNAME}", "user1"},
      {"{env:NOPE|guest}", "guest"},
      {"{env:EMPTY|none}", "none"},
      {"{env:NOPE|a|b}", "a|b"},
      {"{env:TEMPDIR|none}", "C:\\Temp"},
      {"{env:UNSETREF}", "%NOPE%\\x"},
      {"{env:ProgramData}", "D:\\SetLater"},
      // Folders.
      {"{cwd}", "C:\\Work"},
      {"{cwd:logs}", "C:\\Work\\logs"},
      {"{appath}", "C:\\Apps"},
      {"{appath:bin\\tool.exe}", "C:\\Apps\\bin\\tool.exe"},
      {"{ProgramData}", "C:\\ProgramData"},
      {"{ProgramData:KALDO\\KALDO.ini}", kRoot},
      // Registry: string values only, cut at NUL, never expanded; the default when absent.
      {"{reg:\\SOFTWARE\\ORVANTEK,PROXY,Host|none}", "proxy1"},
      {"{reg:SOFTWARE\\ORVANTEK,,Top|none}", "%USERNAME%"},
      {"{reg:SOFTWARE\\ORVANTEK,\\SOFTWARE\\ORVANTEK\\PROXY,Host}", "proxy1"},
      {"{reg:SOFTWARE\\ORVANTEK,PROXY,Missing|none,really}", "none,really"},
      {"{reg:SOFTWARE\\ORVANTEK,NOKEY,Host|none}", "none"},
      {"x{reg:SOFTWARE\\ORVANTEK,PROXY,Blank|none}", "x"},
      // Literal signs, the read's own names, other words.
      {"{<}ini:,INIT,Server{>}", "{ini:,INIT,Server}"},
      {"{^}{~}", "^~"},
      {"{~}{env:USERNAME}", "~user1"},
      {"^{env:USERNAME}", "^{env:USERNAME}"},
      {"~{env:USERNAME}", "{env:USERNAME}"},
      {"{key}{sec}{KEY}", "---"},
      {"{foo:bar}", "foo"},
      {"{ ini:,INIT,Server}", " ini"},
      {"{}", ""},
      // Groups: evaluated again only when the text collected so far begins with "#".
      {"{#{<}ini:,INIT,Server{>}}", "cfg1"},
      {"{#abc}", "#abc"},
      {"{{env:GROUP}}", "user1"},
      {"{#~{<}env:USERNAME{>}}", "{env:USERNAME}"},
      {"{#{<}~{>}{<}env:USERNAME{>}}", "~user1"},
      // Unbalanced braces.
      {"a}b", "ab"},
      {"a{b", "ab"},
      {"a{b{c", "abc"},
      {"a{b{env:USERNAME}c", "abuser1c"},
      {"{ini:,INIT,Server", "ini:,INIT,Server"},
      {"x}}", "x"},
  };
  TWebIniFile ini(platform, kSettings, platform.OwnExePath, kRoot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ini.ReadString("-", "-", c.text), c.want);
  }
}

// The brace walk as first written, with one saved output string per open group: slow and greedy for
// memory on deep nesting, but plainly the rule. Macros are evaluated by the file itself.
std::string ReferenceExpand(TWebIniFile& ini, const std::string& text) {
  if (!text.empty() && text[0] == '^') return text;
  if (!text.empty() && text[0] == '~') return text.substr(1);
  std::string acc;
  std::vector<std::string> stack;
  size_t segment = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      stack.push_back(acc + text.substr(segment, i - segment));
      acc.clear();
      segment = i + 1;
    } else if (text[i] == '}') {
      const bool group = !acc.empty() && acc[0] == '#';
      acc += text.substr(segment, i - segment);
      const std::string value = group ? ReferenceExpand(ini, acc.substr(1)) : ini.EvaluateMacro(acc);
      if (stack.empty()) {
        acc = value;
      } else {
        acc = stack.back() + value;
        stack.pop_back();
      }
      segment = i + 1;
      if (segment < text.size() && (text[segment] == '/' || text[segment] == '\\') && !acc.empty() &&
          acc.back() == text[segment])
        ++segment;
    }
  }
  acc += text.substr(segment);
  std::string out;
  for (const std::string& saved : stack) out += saved;
  return out + acc;
}

// Random texts of braces, group marks, separators and side-effect-free macros, walked both ways. The texts
// are short in pieces, so no limit of a read comes into play.
TEST_F(ExpansionTest, BraceWalkAgreesWithTheStackOfOutputs) {
  platform.Env["E"] = "a/";
  platform.Env["B"] = "\\";
  platform.Env["H"] = "#{env:E}";
  platform.Env["L"] = std::string(20000, 'l') + "/";  // groups that open far apart
  const std::string pieces[] = {"{",   "{",   "}",   "}",       "#",       "a",       ":",       "/",
                                "\\",  "^",   "~",   "|",       "{<}",     "{>}",     "{~}",     "{env:E}",
                                "{env:B}", "{env:H}", "{key}", "{#", std::string(130, 'x'), "{env:L}"};
  std::mt19937 random(20240611);
  TWebIniFile ini(platform, kSettings, platform.OwnExePath, kRoot);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 24);
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(text);
    ASSERT_EQ(ini.ExpandValue(text), ReferenceExpand(ini, text));
  }
}

TEST_F(ExpansionTest, PartsOfOtherNames) {
  struct Case {
    std::string fileName, key, want;
  };
  const Case cases[] = {
      {"C:\\b.ini", "Dir", "C:\\"},
      {"\\b.ini", "Dir", "\\"},
      {"\\\\srv\\b.ini", "Dir", "\\\\srv"},
      {"b.ini", "Dir", ""},
      {"\\\\srv\\share\\dir\\b.ini", "Drive", "\\\\srv\\share"},
      {"\\\\srv\\share", "Drive", "\\\\srv\\share"},
      {"\\\\srv\\", "Drive", "\\\\srv"},
      {"\\b.ini", "Drive", ""},
      {"C:\\a.d\\b", "Extension", ""},
      {"b.tar.gz", "Extension", ".gz"},
      {"http://h:25768/client/KALDO.ini", "Extension", ".ini"},
      {"http://h:25768/client/KALDO.ini", "Path", "http://h:25768/client/"},
      {"http://h:25768/client/KALDO.ini", "Name", "25768/client/KALDO.ini"},
      {"http://h/client/KALDO.ini", "Dir", "http:"},
      {"b.ini", "Name", "b.ini"},
      {"b.ini", "Path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName + " " + c.key);
    TWebIniFile ini(platform, kSettings, platform.OwnExePath, c.fileName);
    EXPECT_EQ(ini.ReadString("-", "-", "{ini:,," + c.key + "}"), c.want);
  }
}

#ifndef _WIN32
TEST_F(ExpansionTest, ProgramFolderOfAPosixPath) {
  TWebIniFile ini(platform, kSettings, "/opt/kaldo/Marrowgate", kRoot);
  EXPECT_EQ(ini.ExeFolder(), "/opt/kaldo/");
  EXPECT_EQ(ini.ReadString("-", "-", "{appath}|{appath:lib}"), "/opt/kaldo|/opt/kaldo/lib");
}
#endif

TEST_F(ExpansionTest, KeyAndSectionSurviveANestedRead) {
  TWebIniFile ini(platform, kSettings, platform.OwnExePath, kRoot);
  EXPECT_EQ(ini.ReadString("S", "A", ""), "A-BT-A/S");
}

TEST_F(ExpansionTest, MissingRegistryKeyGivesTheDefaultAndWrongTypeRaises) {
  TWebIniFile ini(platform, kSettings, platform.OwnExePath, kRoot);
  const size_t keys = platform.Registry.size();
  EXPECT_EQ(ini.ReadString("-", "-", "{reg:\\Software\\New,,Name|dflt}"), "dflt");
  EXPECT_EQ(ini.ReadString("-", "-", "{reg:Software\\New,Deeper,Name|other}"), "other");
  EXPECT_EQ(platform.OpenedRegistryKeys, (std::vector<std::string>{"\\Software\\New", "Software\\New"}));
  EXPECT_EQ(platform.Registry.size(), keys) << "a key is only read, never created";
  try {
    ini.ReadString("-", "-", "{ini:,INIT,Host|{reg:SOFTWARE\\ORVANTEK,PROXY,Port}}");
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), FormatText(texts::kRegInvalidType, {"Port"}));
  }
}

// Values that refer to each other, and values whose expansion would multiply without end.
class ExpansionLimitTest : public testing::Test {
 protected:
  // A chain of keys K1 .. Kn in section C, each naming the next; the last one holds "end".
  static std::string Chain(int n) {
    std::string text = "[C]\n";
    for (int i = 1; i < n; ++i) text += "K" + std::to_string(i) + "={ini:,C,K" + std::to_string(i + 1) + "}\n";
    return text + "K" + std::to_string(n) + "=end\n";
  }

  std::string Read(const std::string& fileText, const std::string& section, const std::string& key,
                   const std::string& def = "") {
    platform.Files["C:\\L.ini"] = fileText;
    TWebIniFile ini(platform, kSettings, "C:\\Apps\\Marrowgate.exe", "C:\\L.ini");
    return ini.ReadString(section, key, def);
  }

  FakePlatform platform;
};

TEST_F(ExpansionLimitTest, TwentyNineNestedIniMacrosAreEvaluated) {
  EXPECT_EQ(Read(Chain(30), "C", "K1"), "end");
  EXPECT_EQ(Read(Chain(31), "C", "K1"), "");
  // A value naming itself stops at the limit, every inner read falls back to its empty default, and the
  // outermost read to the default it was given.
  EXPECT_EQ(Read("[Stub]\nSelf={ini:,Stub,Self}", "Stub", "Self", "fallback"), "fallback");
}

TEST_F(ExpansionLimitTest, AnErrorDoesNotLeaveTheDepthRaised) {
  platform.Registry["K"]["Num"] = {false, "1"};
  const std::string text = Chain(30) + "[E]\nA={ini:,E,B}\nB={ini:,E,C}\nC={reg:K,,Num}\n";
  for (int i = 0; i < 3; ++i) EXPECT_THROW(Read(text, "E", "A"), ERegistryException);
  EXPECT_EQ(Read(text, "C", "K1"), "end");
}

// A run of n "x" and nothing else; reported by length, since the texts here are long.
testing::AssertionResult IsRunOfX(const std::string& text, size_t n) {
  if (text == std::string(n, 'x')) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "length " << text.size() << ", other than x at "
                                     << static_cast<long long>(text.find_first_not_of('x')) << "; want " << n;
}

// Each evaluated ini macro adds one "x"; without the budget the tree would have some 2^30 nodes.
TEST_F(ExpansionLimitTest, OneReadEvaluatesAtMostTenThousandIniMacros) {
  platform.Files["C:\\L.ini"] = "[S]\nA=x{ini:,S,A}{ini:,S,A}\n";
  TWebIniFile ini(platform, kSettings, "C:\\Apps\\Marrowgate.exe", "C:\\L.ini");
  EXPECT_TRUE(IsRunOfX(ini.ReadString("S", "A", ""), 1 + kMaxMacrosPerRead));
  // The next top-level read has a budget of its own; so has an expansion asked for directly.
  EXPECT_TRUE(IsRunOfX(ini.ReadString("S", "A", ""), 1 + kMaxMacrosPerRead));
  EXPECT_TRUE(IsRunOfX(ini.ExpandValue("{ini:,S,A}"), kMaxMacrosPerRead));
}

// A registry read costs as much as an ini read: both draw on the one budget of a top-level read.
TEST_F(ExpansionLimitTest, RegistryMacrosShareTheBudget) {
  platform.Registry["K"]["X"] = {true, "x"};
  platform.Registry["K"]["Y"] = {true, "y"};
  auto repeat = [](const std::string& macro, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += macro;
    return text;
  };
  EXPECT_TRUE(IsRunOfX(Read("", "-", "-", repeat("{reg:K,,X}", kMaxMacrosPerRead + 5)), kMaxMacrosPerRead));
  // Misses cost the same as hits; a macro after the last one the budget allows gets the empty text.
  const std::string tail = "{reg:K,,Y|d}{ini:,S,K|d}";
  EXPECT_EQ(Read("", "-", "-", repeat("{reg:K,,Missing}", kMaxMacrosPerRead) + tail), "");
  EXPECT_EQ(Read("", "-", "-", repeat("{reg:K,,Missing}", kMaxMacrosPerRead - 1) + tail), "y");
  EXPECT_EQ(Read("", "-", "-", repeat("{reg:K,,Missing}", kMaxMacrosPerRead - 2) + tail), "yd");
  // Ini macros spent first leave nothing for a registry read of the same read.
  const std::string doubling = "[S]\nA=x{ini:,S,A}{ini:,S,A}\n";
  EXPECT_TRUE(IsRunOfX(Read(doubling, "-", "-", "{ini:,S,A}{reg:K,,Y}"), kMaxMacrosPerRead));
}

// Macros that hand their text on make a small configuration cost time and memory in proportion to what
// they multiply; one read handles at most its budget of text, whatever the shape.
TEST_F(ExpansionLimitTest, OneReadHandlesAtMostItsBudgetOfText) {
  const std::string mib(size_t{1} << 20, 'x');
  platform.Files["C:\\L.ini"] = "[S]\nA=" + mib + "\n";
  TWebIniFile ini(platform, kSettings, "C:\\Apps\\Marrowgate.exe", "C:\\L.ini");
  std::string reads;
  for (int i = 0; i < 200; ++i) reads += "{ini:,S,A}";
  // 200 MiB without the budget; whole values up to it, nothing after.
  const std::string many = ini.ReadString("-", "-", reads);
  EXPECT_EQ(many.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(many.size() % mib.size(), 0u);
  EXPECT_LE(many.size(), kMaxTextPerRead);
  EXPECT_GE(many.size(), kMaxTextPerRead / 4);
  // A "}" that closes no group evaluates all the text before it again, every time: the read gives up once
  // it has handled its budget.
  EXPECT_EQ(ini.ReadString("-", "-", mib + std::string(10, '}')), mib);
  EXPECT_EQ(ini.ReadString("-", "-", mib + std::string(100, '}')), "");
  // Each group hands the whole text within it to the group around it.
  const std::string nested = std::string(100, '{') + mib + std::string(100, '}');
  EXPECT_EQ(ini.ReadString("-", "-", std::string(10, '{') + mib + std::string(10, '}')), mib);
  EXPECT_EQ(ini.ReadString("-", "-", nested), "");
  // The next read has a budget of its own.
  EXPECT_EQ(ini.ReadString("-", "-", "{ini:,S,A}"), mib);
}

TEST_F(ExpansionLimitTest, GroupsAreLimitedInDepthAndNumber) {
  // Each group expands the same variable again: one "x" per group, 64 deep.
  platform.Env["G"] = "#x{{env:G}}";
  EXPECT_TRUE(IsRunOfX(Read("", "-", "-", "{{env:G}}"), kMaxGroupDepth));
  // Two groups per group: 2^64 without the budget.
  platform.Env["G"] = "#x{{env:G}}{{env:G}}";
  EXPECT_TRUE(IsRunOfX(Read("", "-", "-", "{{env:G}}"), kMaxGroupsPerRead));
  EXPECT_TRUE(IsRunOfX(Read("", "-", "-", "{{env:G}}"), kMaxGroupsPerRead));
  // The same without any outside input: a key whose name is itself such a group.
  const std::string doubling = "[S]\n#x{{key}}{{key}}={{key}}\n";
  EXPECT_TRUE(IsRunOfX(Read(doubling, "S", "#x{{key}}{{key}}"), kMaxGroupsPerRead));
}

}  // namespace
}  // namespace kaldo
