#include "config/explain_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/settings.h"
#include "config/web_ini_file.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"
#include "tools/stubctl/explain_json.h"
#include "tools/stubctl/explain_text.h"

namespace kaldo::stubctl {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

constexpr char kRoot[] = "C:\\ProgramData\\KALDO\\KALDO.ini";
constexpr char kExe[] = "C:\\Apps\\Marrowgate.exe";

class ExplainTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    platform.Files[kRoot] =
        "[INIT]\nServer=cfg1\nWorkPath=D:\\Apps\\\nEmpty=\nBlank={env:NOPE}\nCaret=^{env:USERNAME}\n"
        "Tilde=~{env:USERNAME}\nJustTilde=~\nSelf={ini:,INIT,Self}\n[Stub]\nPath={ini:,INIT,WorkPath}\\run\n";
    platform.Files["C:\\Other.ini"] = "[S]\nA=other\nB={ini:c:\\other.ini,S,A}";
    platform.LockedFiles.insert("C:\\Locked.ini");
    platform.HttpReplies["http://cfg/x.ini"] = {true, 200, "[S]\nA=remote"};
    platform.Env["USERNAME"] = "user1";
    platform.Env["HOMEDRIVE"] = "C:";
    platform.Env["TEMPDIR"] = "%HOMEDRIVE%\\Temp";
    platform.Env["EMPTY"] = "";
    platform.Env["KEYNAME"] = "Server";
    platform.Env["TABBED"] = "a\tb";
    platform.Registry["SOFTWARE\\ORVANTEK\\PROXY"]["Host"] = {true, "proxy1"};
  }

  // The explanation of one read, without the loading of the root, which every read would repeat. The read
  // must give what it gives without a recorder.
  std::string Explain(const std::string& section, const std::string& key, const std::string& def) {
    TExplainRecorder recorder;
    TWebIniFile observed(platform, kSettings, kExe, kRoot, &recorder);
    EXPECT_EQ(recorder.Root().Children.size(), 1u);
    recorder.Root().Children.clear();
    const std::string value = observed.ReadString(section, key, def);
    EXPECT_TRUE(recorder.AllClosed());
    TWebIniFile plain(platform, kSettings, kExe, kRoot);
    EXPECT_EQ(value, plain.ReadString(section, key, def));
    return ExplainText(recorder.Root());
  }

  FakePlatform platform;
};

TEST_F(ExplainTreeTest, ReadsMacrosAndTheirSources) {
  struct Case {
    std::string section, key, def;
    std::string want;
  };
  const Case cases[] = {
      // The key, the macro in it, the key that macro reads, and why the separator is not doubled.
      {"Stub", "Path", "",
       "[Stub] Path = {ini:,INIT,WorkPath}\\run -> D:\\Apps\\run\n"
       "  {ini:,INIT,WorkPath} -> D:\\Apps\\\n"
       "    [INIT] WorkPath = D:\\Apps\\\n"
       "  the \\ written next is skipped: the text so far ends with \\\n"},
      {"INIT", "KaldoServer", "http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/",
       "[INIT] KaldoServer: missing, so the default http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/"
       " -> http://cfg1:25768/\n"
       "  {ini:,INIT,Server|localhost} -> cfg1\n"
       "    [INIT] Server = cfg1\n"
       "  {ini:,INIT,Port|25768} -> 25768\n"
       "    [INIT] Port: missing, so the default 25768\n"},
      {"INIT", "Missing", "", "[INIT] Missing: missing, no default\n"},
      {"INIT", "Empty", "d", "[INIT] Empty: present and empty\n"},
      // A stored value that expands to nothing gives way to the default.
      {"INIT", "Blank", "{env:USERNAME}",
       "[INIT] Blank = {env:NOPE} -> user1\n"
       "  {env:NOPE} -> \"\"\n"
       "    environment NOPE: not set, no default\n"
       "  expands to nothing, so the default {env:USERNAME}\n"
       "  {env:USERNAME} -> user1\n"
       "    environment USERNAME = user1\n"},
      // The default can give back the very text stored; the line still shows that it was not taken as is.
      {"INIT", "JustTilde", "{~}",
       "[INIT] JustTilde = ~ -> ~\n"
       "  begins with ~: taken as written, without the ~\n"
       "  expands to nothing, so the default {~}\n"
       "  {~} -> ~\n"},
      {"INIT", "Caret", "", "[INIT] Caret = ^{env:USERNAME}\n  begins with ^: taken as written\n"},
      {"INIT", "Tilde", "",
       "[INIT] Tilde = ~{env:USERNAME} -> {env:USERNAME}\n  begins with ~: taken as written, without the ~\n"},
      // The environment: as stored, after the system's expansion, and empty.
      {"-", "-", "{env:TEMPDIR}",
       "[-] -: missing, so the default {env:TEMPDIR} -> C:\\Temp\n"
       "  {env:TEMPDIR} -> C:\\Temp\n"
       "    environment TEMPDIR = %HOMEDRIVE%\\Temp -> C:\\Temp\n"},
      {"-", "-", "{env:EMPTY|none}",
       "[-] -: missing, so the default {env:EMPTY|none} -> none\n"
       "  {env:EMPTY|none} -> none\n"
       "    environment EMPTY: empty, so the default none\n"},
      // Another file: loaded at its first mention, then from the cache; its own name reads itself.
      {"-", "-", "{ini:C:\\Other.ini,S,A}{ini:C:\\Other.ini,S,B}",
       "[-] -: missing, so the default {ini:C:\\Other.ini,S,A}{ini:C:\\Other.ini,S,B} -> otherother\n"
       "  {ini:C:\\Other.ini,S,A} -> other\n"
       "    C:\\Other.ini: read now from the local file, 36 bytes\n"
       "    [S] A = other\n"
       "  {ini:C:\\Other.ini,S,B} -> other\n"
       "    C:\\Other.ini: loaded before, from the cache\n"
       "    [S] B = {ini:c:\\other.ini,S,A} -> other\n"
       "      {ini:c:\\other.ini,S,A} -> other\n"
       "        c:\\other.ini: the file being read\n"
       "        [S] A = other\n"},
      {"-", "-", "{ini:http://cfg/x.ini,S,A|d}{ini:http://down/x.ini,S,A|d}{ini:C:\\None.ini,S,A|d}",
       "[-] -: missing, so the default {ini:http://cfg/x.ini,S,A|d}{ini:http://down/x.ini,S,A|d}"
       "{ini:C:\\None.ini,S,A|d} -> remotedd\n"
       "  {ini:http://cfg/x.ini,S,A|d} -> remote\n"
       "    http://cfg/x.ini: fetched now (200), 12 bytes\n"
       "    [S] A = remote\n"
       "  {ini:http://down/x.ini,S,A|d} -> d\n"
       "    http://down/x.ini: could not be fetched (the address could not be requested): an empty configuration\n"
       "    [S] A: missing, so the default d\n"
       "  {ini:C:\\None.ini,S,A|d} -> d\n"
       "    C:\\None.ini: no such local file: an empty configuration\n"
       "    [S] A: missing, so the default d\n"},
      {"-", "-", "{reg:SOFTWARE\\ORVANTEK,PROXY,Host|h}{reg:SOFTWARE\\ORVANTEK,PROXY,None|h}",
       "[-] -: missing, so the default {reg:SOFTWARE\\ORVANTEK,PROXY,Host|h}{reg:SOFTWARE\\ORVANTEK,PROXY,None|h}"
       " -> proxy1h\n"
       "  {reg:SOFTWARE\\ORVANTEK,PROXY,Host|h} -> proxy1\n"
       "    registry SOFTWARE\\ORVANTEK [PROXY] Host = proxy1\n"
       "  {reg:SOFTWARE\\ORVANTEK,PROXY,None|h} -> h\n"
       "    registry SOFTWARE\\ORVANTEK [PROXY] None: no such value, so the default h\n"},
      // Macros nested in a macro's text are its children, evaluated before it.
      {"-", "-", "{ini:,INIT,{env:KEYNAME}}",
       "[-] -: missing, so the default {ini:,INIT,{env:KEYNAME}} -> cfg1\n"
       "  {ini:,INIT,Server} -> cfg1\n"
       "    {env:KEYNAME} -> Server\n"
       "      environment KEYNAME = Server\n"
       "    [INIT] Server = cfg1\n"},
      {"-", "-", "{#{<}ini:,INIT,Server{>}}",
       "[-] -: missing, so the default {#{<}ini:,INIT,Server{>}} -> cfg1\n"
       "  {#{ini:,INIT,Server}} -> cfg1\n"
       "    {<} -> {\n"
       "    {>} -> }\n"
       "    {ini:,INIT,Server} -> cfg1\n"
       "      [INIT] Server = cfg1\n"},
      // Braces that do not pair up, and a word that names no macro.
      {"-", "-", "a{b{env:USERNAME}",
       "[-] -: missing, so the default a{b{env:USERNAME} -> abuser1\n"
       "  {env:USERNAME} -> user1\n"
       "    environment USERNAME = user1\n"
       "  a { that is never closed is dropped\n"},
      {"-", "-", "a}b",
       "[-] -: missing, so the default a}b -> ab\n"
       "  {a} -> a\n"
       "    a } that closes no {: the text before it is read as a macro\n"
       "    not a macro: the word itself\n"},
      {"-", "-", "{foo:bar}",
       "[-] -: missing, so the default {foo:bar} -> foo\n"
       "  {foo:bar} -> foo\n"
       "    not a macro: the word itself\n"},
      // Control characters are shown, not written.
      {"-", "-", "{env:TABBED}",
       "[-] -: missing, so the default {env:TABBED} -> a\\tb\n"
       "  {env:TABBED} -> a\\tb\n"
       "    environment TABBED = a\\tb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.key + " default " + c.def);
    EXPECT_EQ(Explain(c.section, c.key, c.def), c.want);
  }
}

// A key that names itself: 29 reads one inside another, the 30th macro stops at the limit, and every read
// on the way falls back to its default.
TEST_F(ExplainTreeTest, DepthLimitEndsAChainOfReads) {
  std::string want = "[INIT] Self = {ini:,INIT,Self} -> d\n";
  std::string tail = "  expands to nothing, so the default d\n";
  std::string indent = "  ";
  for (int macro = 1; macro <= kMaxMacroDepth; ++macro) {
    want += indent + "{ini:,INIT,Self} -> \"\"\n";
    if (macro == kMaxMacroDepth) {
      want += indent + "  ini macros nested 30 deep: the empty text\n";
      break;
    }
    want += indent + "  [INIT] Self = {ini:,INIT,Self} -> \"\"\n";
    tail = indent + "    expands to nothing, no default\n" + tail;
    indent += "    ";
  }
  EXPECT_EQ(Explain("INIT", "Self", "d"), want + tail);
}

struct TShape {
  size_t nodes = 0, depth = 0;
};

void Measure(const TExplainNode& node, size_t depth, TShape& shape) {
  ++shape.nodes;
  shape.depth = std::max(shape.depth, depth);
  for (const TExplainNode& child : node.Children) Measure(child, depth + 1, shape);
}

// Values built to make the expansion do as much as it may: the explanation keeps a bounded tree with
// bounded lines, and the read still gives what it gives without a recorder.
TEST_F(ExplainTreeTest, HostileValuesKeepTheTreeSmall) {
  std::string many, deep, wide(100000, 'w');
  for (int i = 0; i < 30000; ++i) many += "{a}";
  deep = std::string(50000, '{') + "x" + std::string(50000, '}');
  struct Case {
    const char* name;
    std::string text;
    bool dropsNodes;
  } cases[] = {
      {"30000 macros", many, true},
      {"50000 braces one inside another", deep, true},
      {"a value of 100000 bytes", "{env:NOPE|" + wide + "}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Files["C:\\Hostile.ini"] = "[S]\nK=" + c.text + "\n";
    TExplainRecorder recorder;
    TWebIniFile observed(platform, kSettings, kExe, "C:\\Hostile.ini", &recorder);
    const std::string value = observed.ReadString("S", "K", "");
    TWebIniFile plain(platform, kSettings, kExe, "C:\\Hostile.ini");
    EXPECT_EQ(value, plain.ReadString("S", "K", ""));
    EXPECT_EQ(recorder.Dropped() > 0, c.dropsNodes);
    TShape shape;
    Measure(recorder.Root(), 0, shape);
    EXPECT_LE(shape.nodes, TExplainRecorder::kMaxNodes + 1);
    EXPECT_LE(shape.depth, TExplainRecorder::kMaxDepth + 1);
    const std::string text = ExplainText(recorder.Root());
    size_t longest = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      longest = std::max(longest, end - at);
    }
    // A line shows at most a few texts, each cut to its limit, behind its indentation.
    EXPECT_LE(longest, 2 * TExplainRecorder::kMaxDepth + 3 * (TExplainRecorder::kMaxText + 30));
    EXPECT_LE(ExplainJson(recorder.Root(), platform).size(), 8 * text.size());
  }
  // The cut is marked with the full length.
  EXPECT_EQ(ClipText(wide), std::string(TExplainRecorder::kMaxText, 'w') + "... (100000 bytes)");
  EXPECT_EQ(ClipText(std::string(TExplainRecorder::kMaxText, 'w')), std::string(TExplainRecorder::kMaxText, 'w'));
}

// An explanation of such a read tells the same result, closes every macro it opened, and names the limit.
TEST_F(ExplainTreeTest, TextBudgetInAnExplanation) {
  platform.Files["C:\\L.ini"] = "";
  const std::string mib(size_t{1} << 20, 'x');
  for (const std::string& text : {mib + std::string(100, '}'), std::string(100, '{') + mib + std::string(100, '}'),
                                  "{#" + mib + std::string(100, '}')}) {
    SCOPED_TRACE(text.substr(0, 4) + "... " + std::to_string(text.size()) + " bytes");
    TExplainRecorder recorder;
    TWebIniFile ini(platform, kSettings, "C:\\Apps\\Marrowgate.exe", "C:\\L.ini", &recorder);
    EXPECT_EQ(ini.ReadString("-", "-", text), "");
    EXPECT_TRUE(recorder.AllClosed());
    EXPECT_NE(ExplainText(recorder.Root()).find("MiB of text in one read"), std::string::npos);
  }
}

TEST_F(ExplainTreeTest, TheRootsOwnLoad) {
  struct Case {
    std::string root, want;
  };
  const Case cases[] = {
      {kRoot, std::string(kRoot) + ": read now from the local file, " +
                  std::to_string(platform.Files[kRoot].size()) + " bytes\n"},
      {"C:\\nowhere.ini", "C:\\nowhere.ini: no such local file: an empty configuration\n"},
      {"", ": no such local file: an empty configuration\n"},
      {"HTTPS://cfg/x.ini", "HTTPS://cfg/x.ini: could not be fetched (the address could not be requested): an empty configuration\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    TExplainRecorder recorder;
    TWebIniFile ini(platform, kSettings, kExe, c.root, &recorder);
    EXPECT_EQ(ExplainText(recorder.Root()), c.want);
  }
}

// An exception ends the reads in the middle: what was open is closed, and the error stands where it
// happened.
TEST_F(ExplainTreeTest, AbortShowsWhereTheErrorHappened) {
  TExplainRecorder recorder;
  TWebIniFile ini(platform, kSettings, kExe, kRoot, &recorder);
  recorder.Root().Children.clear();
  std::string message;
  try {
    ini.ReadString("-", "-", "x{ini:,INIT,Server}{ini:C:\\Locked.ini,S,A}");
  } catch (const EFOpenError& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty());
  recorder.Abort(message);
  EXPECT_EQ(ExplainText(recorder.Root()),
            "[-] -: missing, so the default x{ini:,INIT,Server}{ini:C:\\Locked.ini,S,A}\n"
            "  {ini:,INIT,Server} -> cfg1\n"
            "    [INIT] Server = cfg1\n"
            "  {ini:C:\\Locked.ini,S,A}\n"
            "    error: " + message + "\n");
  // Later events go below the root again.
  ini.ReadString("INIT", "Server", "");
  EXPECT_EQ(recorder.Root().Children.back().Text, "[INIT] Server = cfg1");
}

TEST_F(ExplainTreeTest, JsonHasEveryNodeWithKindTextValueAndChildren) {
  TExplainRecorder recorder;
  TWebIniFile ini(platform, kSettings, kExe, kRoot, &recorder);
  recorder.Root().Children.clear();
  ini.ReadString("-", "-", "{env:TABBED}\"");
  EXPECT_EQ(ExplainJson(recorder.Root(), platform),
            "{\"kind\":\"explain\",\"text\":\"\",\"value\":null,\"children\":["
            "{\"kind\":\"read\",\"text\":\"[-] -: missing, so the default {env:TABBED}\\\"\","
            "\"value\":\"a\\tb\\\"\",\"children\":["
            "{\"kind\":\"macro\",\"text\":\"{env:TABBED}\",\"value\":\"a\\tb\",\"children\":["
            "{\"kind\":\"environment\",\"text\":\"environment TABBED = a\\tb\",\"value\":\"a\\tb\","
            "\"children\":[]}]}]}]}");
}

}  // namespace
}  // namespace kaldo::stubctl
