/*
 * Checks the explanation of a launch plan, as text and as JSON, on a fake platform whose files,
 * web replies and locked files each test sets up. A test fills the platform, then passes a request
 * to the fixture's Explain, which also holds the explained plan against one built without a
 * recorder. The tree that comes back is rendered by ExplainText or ExplainJson and compared, whole
 * or in part, with the expected text. The platform has to be filled before Explain is called,
 * since both plans are worked out from it during that call.
 */
#include "launcher/launch_explain.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"
#include "tools/stubctl/explain_json.h"
#include "tools/stubctl/explain_text.h"

namespace kaldo::stubctl {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

// Lies below the ProgramData folder that the fixture's constructor sets; the two must be changed
// together.
constexpr char kLocal[] = "C:\\ProgramData\\KALDO\\KALDO.ini";
constexpr char kSource[] = "http://localhost:25768/client/KALDO.ini";

// The server base when the local file names no server.
const std::string kDefaultServerBase =
    "server base: http://localhost:25768/\n"
    "  [INIT] KaldoServer: missing, so the default http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/"
    " -> http://localhost:25768/\n"
    "    {ini:,INIT,Server|localhost} -> localhost\n"
    "      [INIT] Server: missing, so the default localhost\n"
    "    {ini:,INIT,Port|25768} -> 25768\n"
    "      [INIT] Port: missing, so the default 25768\n";

// The size as a load line words it. Taken from the text itself, so that a configuration can be
// edited here without counting its bytes again.
std::string Bytes(const std::string& text) { return std::to_string(text.size()) + " bytes"; }

// A launcher installed as C:\Apps\Marrowgate.exe; each case adds its configuration.
class LaunchExplainTest : public testing::Test {
 protected:
  // Leaves the platform with no configuration at all: only the environment that leads to kLocal,
  // and the launcher's own file.
  LaunchExplainTest() {
    p.StartupEnv["ProgramData"] = "C:\\ProgramData";
    // Copied after ProgramData is set, so that the start-up environment and the current one agree
    // on it.
    p.Env = p.StartupEnv;
    p.Files[p.OwnExePath] = "MZ";
  }

  // The explanation of the plan, whose values must be those of the plan built without a recorder.
  TPlanExplanation Explain(const TLaunchRequest& request) {
    // Comes before the plain plan and on the same platform, so both see the same files and
    // replies.
    TPlanExplanation explanation = ExplainLaunchPlan(p, kSettings, request);
    // A failed plan has no complete set of values to compare, and BuildLaunchPlan throws on the
    // same input, which would end the test here. A test that expects a failure checks Error
    // itself.
    if (explanation.Error.empty()) {
      const TLaunchPlan plain = BuildLaunchPlan(p, kSettings, request);
      EXPECT_EQ(PlanFields(p, explanation.Plan), PlanFields(p, plain));
      EXPECT_EQ(explanation.Plan.CommandLine, plain.CommandLine);
    }
    return explanation;
  }

  // Each test gets a fresh platform with its fixture, but the cases looped over inside one test
  // share it and have to reset what they change.
  FakePlatform p;
};

TEST_F(LaunchExplainTest, EachValueShowsTheChainThatProducedIt) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    // Address to body; each is served with status 200. An address that is not listed cannot be
    // requested.
    std::map<std::string, std::string> served;
    TLaunchRequest request;
    std::string want;
  };
  // WorkPath ends with a backslash and Path writes another before run, so the folder comes out as
  // D:\Apps\run, with a note on the one that was skipped. The last line maps the stub
  // Marrowgate.exe to Ledger2.exe.
  const std::string ledgerCentral =
      "[INIT]\nWorkPath=D:\\Apps\\\n[Stub]\nPath={ini:,INIT,WorkPath}\\run\nMarrowgate.exe=Ledger2.exe\n";
  // The key KALDO.ini in the local file replaces the default address, so this case reads its
  // central configuration from disk and fetches nothing.
  const std::string otherLocal = "[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n";
  // Maps the stub to Other.exe, which the case leaves out of its files. The folder is still looked
  // up under the mapped name (Path.Other.exe), while the target name, the path and the variable
  // fall back to Marrowgate.exe.
  const std::string otherCentral = "[Stub]\nMarrowgate.exe=Other.exe\nPath=D:\\run\n";
  // KALDO.ini is present but empty, which is not the same as missing: the default address is not
  // used, and the macros name no file ({ini:,Stub,Path|..}), so they read the local file. WorkPath
  // has no backslash at its end, so E:\w and \run join without a skipped one.
  const std::string selfLocal = "[INIT]\nKALDO.ini=\nWorkPath=E:\\w\n";
  // The expected texts are compared whole, so the order of the fields counts as well as their
  // content. A default that was used is nested below the lookup that fell back to it: Path.<name>,
  // then Path, then WorkPath with \run. In the arguments each one is followed by a blank, and one
  // that contains a blank is quoted: {"a b"} gives "a b" in quotes and a blank, {} gives the empty
  // text. The variable carries the final target name, and its value is the path of the stub.
  const Case cases[] = {
      {"a served configuration maps the stub and names the folder through the work root",
       {{"D:\\Apps\\run\\Ledger2.exe", "MZ"}},
       {{kSource, ledgerCentral}},
       {"C:\\Suite\\Desktop\\Marrowgate.exe", "C:\\Suite\\Desktop\\Marrowgate.exe", {"report.dat"}},
       "local config: C:\\ProgramData\\KALDO\\KALDO.ini\n"
       "  C:\\ProgramData\\KALDO\\KALDO.ini: no such local file: an empty configuration\n"
       "  [INIT] SavedCopies: missing, no default\n" +
           kDefaultServerBase +
           "config source: http://localhost:25768/client/KALDO.ini\n"
           "  [INIT] KALDO.ini: missing, so the default http://localhost:25768/client/KALDO.ini\n"
           "  http://localhost:25768/client/KALDO.ini: fetched now (200), " + Bytes(ledgerCentral) + "\n"
           "target folder: D:\\Apps\\run\n"
           "  {ini:http://localhost:25768/client/KALDO.ini,Stub,Path.Ledger2.exe|D:\\Apps\\run} -> D:\\Apps\\run\n"
           "    http://localhost:25768/client/KALDO.ini: loaded before, from the cache\n"
           "    [Stub] Path.Ledger2.exe: missing, so the default D:\\Apps\\run\n"
           "      {ini:http://localhost:25768/client/KALDO.ini,Stub,Path|D:\\Apps\\run} -> D:\\Apps\\run\n"
           "        http://localhost:25768/client/KALDO.ini: loaded before, from the cache\n"
           "        [Stub] Path = {ini:,INIT,WorkPath}\\run -> D:\\Apps\\run\n"
           "          {ini:,INIT,WorkPath} -> D:\\Apps\\\n"
           "            [INIT] WorkPath = D:\\Apps\\\n"
           "          the \\ written next is skipped: the text so far ends with \\\n"
           "target name: Ledger2.exe\n"
           "  {ini:http://localhost:25768/client/KALDO.ini,Stub,Marrowgate.exe|Marrowgate.exe} -> Ledger2.exe\n"
           "    http://localhost:25768/client/KALDO.ini: loaded before, from the cache\n"
           "    [Stub] Marrowgate.exe = Ledger2.exe\n"
           "  D:\\Apps\\run\\Ledger2.exe is a file\n"
           "target path: D:\\Apps\\run\\Ledger2.exe\n"
           "arguments: report.dat \n"
           "variable: stub.Ledger2.exe=C:\\Suite\\Desktop\\Marrowgate.exe\n"},
      {"nothing configured and no server: every default, down to the work root",
       {},
       {},
       {"C:\\Apps\\Marrowgate.exe", "C:\\Apps\\Marrowgate.exe", {}},
       "local config: C:\\ProgramData\\KALDO\\KALDO.ini\n"
       "  C:\\ProgramData\\KALDO\\KALDO.ini: no such local file: an empty configuration\n"
       "  [INIT] SavedCopies: missing, no default\n" +
           kDefaultServerBase +
           "config source: http://localhost:25768/client/KALDO.ini\n"
           "  [INIT] KALDO.ini: missing, so the default http://localhost:25768/client/KALDO.ini\n"
           "  http://localhost:25768/client/KALDO.ini: could not be fetched (the address could not be requested): an empty configuration\n"
           "target folder: \\run\n"
           "  {ini:http://localhost:25768/client/KALDO.ini,Stub,Path.Marrowgate.exe|\\run} -> \\run\n"
           "    http://localhost:25768/client/KALDO.ini: loaded before, from the cache\n"
           "    [Stub] Path.Marrowgate.exe: missing, so the default \\run\n"
           "      {ini:http://localhost:25768/client/KALDO.ini,Stub,Path|\\run} -> \\run\n"
           "        http://localhost:25768/client/KALDO.ini: loaded before, from the cache\n"
           "        [Stub] Path: missing, so the default \\run\n"
           "          {ini:http://localhost:25768/client/KALDO.ini,INIT,WorkPath}\\run -> \\run\n"
           "            {ini:http://localhost:25768/client/KALDO.ini,INIT,WorkPath} -> \"\"\n"
           "              http://localhost:25768/client/KALDO.ini: could not be fetched (the address could not be requested): an empty configuration\n"
           "              [INIT] WorkPath: missing, no default\n"
           "target name: Marrowgate.exe\n"
           "  {ini:http://localhost:25768/client/KALDO.ini,Stub,Marrowgate.exe|Marrowgate.exe} -> Marrowgate.exe\n"
           "    http://localhost:25768/client/KALDO.ini: loaded before, from the cache\n"
           "    [Stub] Marrowgate.exe: missing, so the default Marrowgate.exe\n"
           "  no file \\run\\Marrowgate.exe, so the stub's own name Marrowgate.exe\n"
           "target path: \\run\\Marrowgate.exe\n"
           "arguments: \n"
           "variable: stub.Marrowgate.exe=C:\\Apps\\Marrowgate.exe\n"},
      {"a mapped program that is not there gives way to the stub's own name",
       {{kLocal, otherLocal}, {"C:\\cfg\\central.ini", otherCentral}},
       {},
       {"C:\\Apps\\Marrowgate.exe", "C:\\Apps\\Marrowgate.exe", {}},
       "local config: C:\\ProgramData\\KALDO\\KALDO.ini\n"
       "  C:\\ProgramData\\KALDO\\KALDO.ini: read now from the local file, " + Bytes(otherLocal) + "\n  [INIT] SavedCopies: missing, no default\n" +
           kDefaultServerBase +
           "config source: C:\\cfg\\central.ini\n"
           "  [INIT] KALDO.ini = C:\\cfg\\central.ini\n"
           "  C:\\cfg\\central.ini: read now from the local file, " + Bytes(otherCentral) + "\n"
           "target folder: D:\\run\n"
           "  {ini:C:\\cfg\\central.ini,Stub,Path.Other.exe|D:\\run} -> D:\\run\n"
           "    C:\\cfg\\central.ini: loaded before, from the cache\n"
           "    [Stub] Path.Other.exe: missing, so the default D:\\run\n"
           "      {ini:C:\\cfg\\central.ini,Stub,Path|\\run} -> D:\\run\n"
           "        C:\\cfg\\central.ini: loaded before, from the cache\n"
           "        [Stub] Path = D:\\run\n"
           "target name: Marrowgate.exe\n"
           "  {ini:C:\\cfg\\central.ini,Stub,Marrowgate.exe|Marrowgate.exe} -> Other.exe\n"
           "    C:\\cfg\\central.ini: loaded before, from the cache\n"
           "    [Stub] Marrowgate.exe = Other.exe\n"
           "  no file D:\\run\\Other.exe, so the stub's own name Marrowgate.exe\n"
           "target path: D:\\run\\Marrowgate.exe\n"
           "arguments: \n"
           "variable: stub.Marrowgate.exe=C:\\Apps\\Marrowgate.exe\n"},
      {"an empty source: the lookups read the local file, and the chain runs down to the template",
       {{kLocal, selfLocal}},
       {},
       {"C:\\Apps\\Marrowgate.exe", "C:\\Apps\\Marrowgate.exe", {"a b"}},
       "local config: C:\\ProgramData\\KALDO\\KALDO.ini\n"
       "  C:\\ProgramData\\KALDO\\KALDO.ini: read now from the local file, " + Bytes(selfLocal) + "\n  [INIT] SavedCopies: missing, no default\n" +
           kDefaultServerBase +
           "config source: \n"
           "  [INIT] KALDO.ini: present and empty\n"
           "  empty: the lookups below read the local configuration itself\n"
           "target folder: E:\\w\\run\n"
           "  {ini:,Stub,Path.Marrowgate.exe|E:\\w\\run} -> E:\\w\\run\n"
           "    [Stub] Path.Marrowgate.exe: missing, so the default E:\\w\\run\n"
           "      {ini:,Stub,Path|E:\\w\\run} -> E:\\w\\run\n"
           "        [Stub] Path: missing, so the default E:\\w\\run\n"
           "          {ini:,INIT,WorkPath}\\run -> E:\\w\\run\n"
           "            {ini:,INIT,WorkPath} -> E:\\w\n"
           "              [INIT] WorkPath = E:\\w\n"
           "target name: Marrowgate.exe\n"
           "  {ini:,Stub,Marrowgate.exe|Marrowgate.exe} -> Marrowgate.exe\n"
           "    [Stub] Marrowgate.exe: missing, so the default Marrowgate.exe\n"
           "  no file E:\\w\\run\\Marrowgate.exe, so the stub's own name Marrowgate.exe\n"
           "target path: E:\\w\\run\\Marrowgate.exe\n"
           "arguments: \"a b\" \n"
           "variable: stub.Marrowgate.exe=C:\\Apps\\Marrowgate.exe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the files of the case before. Without this the local file of the third case would
    // still be there for a later one that expects none.
    p.Files.clear();
    // The clear also took the launcher's own file, which the constructor had put there.
    p.Files[p.OwnExePath] = "MZ";
    for (const auto& [path, text] : c.files) p.Files[path] = text;
    // Needed for the case without a server: the reply of the first case would otherwise still
    // answer at kSource.
    p.HttpReplies.clear();
    for (const auto& [url, text] : c.served) p.HttpReplies[url] = {true, 200, text};
    const TPlanExplanation explanation = Explain(c.request);
    EXPECT_EQ(explanation.Error, "");
    // The text leaves out the root node; JsonTreeHasTheFieldsOfThePlan checks what the root holds.
    EXPECT_EQ(ExplainText(explanation.Tree), c.want);
  }
}

// A local KALDO.ini that names itself as the source and the program: the source's line says that it is
// the file being read.
TEST_F(LaunchExplainTest, SourceThatIsTheLocalFile) {
  // {ini} without arguments gives the name of the file it stands in, so the source becomes kLocal
  // without the path being written out. The macro shows as a read of an empty section and key
  // whose default is that name.
  p.Files[kLocal] = "[INIT]\nKALDO.ini={ini}\n[Stub]\nMarrowgate.exe=Self.exe\n";
  const std::string text = ExplainText(Explain({p.OwnExePath, p.OwnExePath, {}}).Tree);
  // Only this stretch is searched for, from the source's line to its load line. The load line must
  // not say that the file was read a second time.
  EXPECT_NE(text.find("config source: C:\\ProgramData\\KALDO\\KALDO.ini\n"
                      "  [INIT] KALDO.ini = {ini} -> C:\\ProgramData\\KALDO\\KALDO.ini\n"
                      "    {ini} -> C:\\ProgramData\\KALDO\\KALDO.ini\n"
                      "      [] : missing, so the default C:\\ProgramData\\KALDO\\KALDO.ini\n"
                      "  C:\\ProgramData\\KALDO\\KALDO.ini: the file being read\n"),
            std::string::npos)
      << text;
}

TEST_F(LaunchExplainTest, ServerBaseWithoutItsSlash) {
  // The address lacks the / that has to stand before client/KALDO.ini. The field shows the
  // completed base, the read below it the text as stored, and a note accounts for the difference.
  p.Files[kLocal] = "[INIT]\nKaldoServer=http://cfg1:8080\n";
  const std::string text = ExplainText(Explain({p.OwnExePath, p.OwnExePath, {}}).Tree);
  EXPECT_NE(text.find("server base: http://cfg1:8080/\n"
                      "  [INIT] KaldoServer = http://cfg1:8080\n"
                      "  a / is added at the end\n"
                      "config source: http://cfg1:8080/client/KALDO.ini\n"),
            std::string::npos)
      << text;
}

// A local file that makes the first value use up what an explanation keeps: every value of the plan is
// still there, and a last line says that the explanation is cut.
TEST_F(LaunchExplainTest, ExplanationCutShortKeepsEveryValue) {
  // Each {a} names no macro and expands to its own word, so 90000 bytes of text become 30000 times
  // the letter a, with at least one step for each.
  std::string many;
  for (int i = 0; i < 30000; ++i) many += "{a}";
  p.Files[kLocal] = "[INIT]\nKaldoServer=" + many + "\n";
  const TPlanExplanation explanation = Explain({p.OwnExePath, p.OwnExePath, {}});
  std::vector<std::string> kinds;
  // A field is listed with its name, any other node by its kind and a blank only; that is why the
  // closing note is expected as "note ".
  for (const TExplainNode& f : explanation.Tree.Children)
    kinds.push_back(ExplainKindName(f.Kind) + std::string(" ") + (f.Kind == TExplainKind::Field ? f.Text : ""));
  const std::vector<std::string> want = {"field local config", "field server base",  "field config source",
                                         "field target folder", "field target name", "field target path",
                                         "field arguments",    "field variable",    "note "};
  EXPECT_EQ(kinds, want);
  // Child 1 is the server base. Its value is the full 30000 letters and the added /, so neither
  // the limit on steps nor the one on text shortens the value of a field.
  EXPECT_EQ(explanation.Tree.Children[1].Value, std::string(30000, 'a') + "/");
  // The number in front of these words is left open, so the test does not depend on how many steps
  // the recorder keeps.
  EXPECT_NE(explanation.Tree.Children.back().Text.find(" more steps of the expansion are not shown"),
            std::string::npos);
}

// A configuration service that fails ends the plan; what was worked out is shown, and the error where it
// happened.
TEST_F(LaunchExplainTest, FailureShowsTheValuesBeforeItAndWhereItHappened) {
  // Kept in a variable of its own because the expected load line needs its size.
  const std::string local = "[INIT]\nKALDO.ini=C:\\Locked.ini\n";
  p.Files[kLocal] = local;
  // The file exists for the platform but cannot be opened. That throws, whereas a file that does
  // not exist counts as an empty configuration.
  p.LockedFiles.insert("C:\\Locked.ini");
  // The wording of the error is taken from the plan built without a recorder, so the test shows
  // that the explanation passes on the same message, whatever it says.
  std::string message;
  try {
    BuildLaunchPlan(p, kSettings, {p.OwnExePath, p.OwnExePath, {}});
  } catch (const EFOpenError& e) {
    message = e.what();
  }
  // An empty message means that nothing was thrown, and the comparisons below would then have
  // nothing to check.
  ASSERT_FALSE(message.empty());
  const TPlanExplanation explanation = Explain({p.OwnExePath, p.OwnExePath, {}});
  EXPECT_EQ(explanation.Error, message);
  // The source's own field is complete, since naming the file does not open it. The first lookup
  // in it, that of WorkPath, does, so the error stands there. The target folder has no value yet
  // and ends at its colon, without the blank that an empty value would leave, and the two open
  // macros have no arrow.
  EXPECT_EQ(ExplainText(explanation.Tree),
            "local config: C:\\ProgramData\\KALDO\\KALDO.ini\n"
            "  C:\\ProgramData\\KALDO\\KALDO.ini: read now from the local file, " + Bytes(local) + "\n  [INIT] SavedCopies: missing, no default\n" +
                kDefaultServerBase +
                "config source: C:\\Locked.ini\n"
                "  [INIT] KALDO.ini = C:\\Locked.ini\n"
                "target folder:\n"
                "  {ini:C:\\Locked.ini,INIT,WorkPath}\\run\n"
                "    {ini:C:\\Locked.ini,INIT,WorkPath}\n"
                "      error: " + message + "\n");

  // The local file itself cannot be opened: nothing but the error.
  p.LockedFiles.insert(kLocal);
  // The path of the local file is known before it is opened, so its field has a value even though
  // nothing could be read.
  const TPlanExplanation early = Explain({p.OwnExePath, p.OwnExePath, {}});
  EXPECT_FALSE(early.Error.empty());
  EXPECT_EQ(ExplainText(early.Tree),
            "local config: C:\\ProgramData\\KALDO\\KALDO.ini\n"
            "  error: " + early.Error + "\n");
}

// The lines of text from the one that begins with from up to the one that begins with to (excluded; the end
// when there is none).
std::string Lines(const std::string& text, const std::string& from, const std::string& to) {
  // The line break in front makes the match start at the beginning of a line, so the indented
  // lines below a field cannot match. It also means that the very first line of the text is never
  // found.
  const size_t begin = text.find("\n" + from);
  // Returned instead of an empty text, so that a failed comparison names the line that is missing.
  if (begin == std::string::npos) return "(no " + from + ")";
  const size_t end = text.find("\n" + to, begin + 1);
  // The length end - begin counts from begin + 1 and so takes in the last line break. In
  // "a\nb\nc\n", from b to c, begin is 1 and end is 3: two characters from position 2, "b\n".
  return text.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Assignments asked for by the arguments: the link policy is a value of its own, read where the central file
// is loaded once, and what the pre-pass made and refused is shown as stubctl prepass words it.
TEST_F(LaunchExplainTest, LinkVariablesAndAssignmentsStandAfterTheSource) {
  // Named by the local file of every case, so that only the content of the central file and the
  // arguments differ.
  constexpr char kCentral[] = "C:\\cfg\\central.ini";
  // A link whose JSON strings each ask for one assignment. PATH=evil is refused in every case that
  // uses it, but the group shown with the refusal tells which rule did it: the configured list or
  // the built-in one.
  const std::string payload = "/URL=x:///{\"a\":\"APP_X=1\",\"b\":\"PATH=evil\"}";
  struct Case {
    const char* name;
    std::string central;
    std::vector<std::string> args;
    std::string want;  // from "config source:" to "target folder:"; <size> the central file's
  };
  // The policy applies to assignments from the link only: B=2 does not match APP_* and is made all
  // the same, as it comes from /SET. Results stand in the order of the arguments. A missing list
  // and an empty one differ: without the key APP_X=1 passes the built-in refusals, with an empty
  // key it is refused. With /SET alone there is no "link variables" field at all.
  const Case cases[] = {
      {"a list of names",
       "[URL]\nVariables=APP_*\n",
       {payload, "/SET", "B=2"},
       "config source: C:\\cfg\\central.ini\n"
       "  [INIT] KALDO.ini = C:\\cfg\\central.ini\n"
       "  C:\\cfg\\central.ini: read now from the local file, <size>\n"
       "link variables: APP_*\n"
       "  [URL] Variables = APP_*\n"
       "assignments:\n"
       "  APP_X=1\n"
       "  skipped PATH=evil (not in [URL] Variables)\n"
       "  B=2\n"},
      {"no list: the built-in refusal list",
       "[Stub]\nPath=D:\\run\n",
       {payload},
       "config source: C:\\cfg\\central.ini\n"
       "  [INIT] KALDO.ini = C:\\cfg\\central.ini\n"
       "  C:\\cfg\\central.ini: read now from the local file, <size>\n"
       "link variables:\n"
       "  no [URL] Variables: the built-in refusal list applies\n"
       "assignments:\n"
       "  APP_X=1\n"
       "  skipped PATH=evil (system folders and search paths)\n"},
      {"an empty list allows nothing",
       "[URL]\nVariables=\n",
       {payload},
       "config source: C:\\cfg\\central.ini\n"
       "  [INIT] KALDO.ini = C:\\cfg\\central.ini\n"
       "  C:\\cfg\\central.ini: read now from the local file, <size>\n"
       "link variables: \n"
       "  [URL] Variables: present and empty\n"
       "assignments:\n"
       "  skipped APP_X=1 (not in [URL] Variables)\n"
       "  skipped PATH=evil (not in [URL] Variables)\n"},
      {"only /SET: no policy is read",
       "[Stub]\nPath=D:\\run\n",
       {"/SET", "B=2", "/SET", "=x"},
       "config source: C:\\cfg\\central.ini\n"
       "  [INIT] KALDO.ini = C:\\cfg\\central.ini\n"
       "  C:\\cfg\\central.ini: read now from the local file, <size>\n"
       "assignments:\n"
       "  B=2\n"
       "  =x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Files[kLocal] = "[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n";
    p.Files[kCentral] = c.central;
    // The arguments are given twice: once as those of the launch and once in PrepassTokens, where
    // the program's path stands first. The pre-pass works from the second list, so both have to be
    // filled.
    TLaunchRequest request{p.OwnExePath, p.OwnExePath, c.args, {p.OwnExePath}};
    request.PrepassTokens.insert(request.PrepassTokens.end(), c.args.begin(), c.args.end());
    const TPlanExplanation explanation = Explain(request);
    EXPECT_EQ(explanation.Error, "");
    const std::string text = ExplainText(explanation.Tree);
    std::string want = c.want;
    // Puts the real size in place of the six characters of <size>. Each expected text must contain
    // the mark, as replace throws when find gives no position.
    want.replace(want.find("<size>"), 6, Bytes(c.central));
    EXPECT_EQ(Lines(text, "config source:", "target folder:"), want) << text;
    // The central file was read once, and the explanation says so once; every later use is from the cache.
    EXPECT_EQ(Count(text, "read now from the local file"), 2u) << text;
    // The policy has its field before the target folder, so its read must not turn up among the
    // steps of the target name.
    EXPECT_EQ(Lines(text, "target name:", "target path:").find("[URL]"), std::string::npos) << text;
  }
}

// The arguments ask for no assignment, or for none that awaits the policy: neither field is shown.
TEST_F(LaunchExplainTest, NoAssignmentsNoNewFields) {
  // The central file does hold a list here. A missing field then means that the policy was not
  // asked for, not that there was none to show.
  p.Files[kLocal] = "[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n";
  p.Files["C:\\cfg\\central.ini"] = "[URL]\nVariables=APP_*\n";
  // A link with an empty JSON object, a link without JSON, and a /SET with nothing after it.
  for (const std::string arg : {"/URL=x:///{}", "/URL=nothing", "/SET"}) {
    SCOPED_TRACE(arg);
    const std::string text = ExplainText(Explain({p.OwnExePath, p.OwnExePath, {arg}, {p.OwnExePath, arg}}).Tree);
    EXPECT_EQ(text.find("link variables"), std::string::npos) << text;
    EXPECT_EQ(text.find("assignments"), std::string::npos) << text;
  }
}

// The policy cannot be read: its error stands in its own field, the last one shown.
TEST_F(LaunchExplainTest, LinkVariablesThatCannotBeRead) {
  // The same locked source as in FailureShowsTheValuesBeforeItAndWhereItHappened, but now the
  // arguments ask for an assignment. The policy is then the first thing read from the source, so
  // the error moves from the target folder to the link variables.
  p.Files[kLocal] = "[INIT]\nKALDO.ini=C:\\Locked.ini\n";
  p.LockedFiles.insert("C:\\Locked.ini");
  const std::vector<std::string> args = {"/URL=x:///{\"a\":\"APP_X=1\"}"};
  const TPlanExplanation explanation = Explain({p.OwnExePath, p.OwnExePath, args, {p.OwnExePath, args[0]}});
  // Checked first, as the expected text below is put together from this message.
  ASSERT_FALSE(explanation.Error.empty());
  // No line begins with "(none)", so Lines returns everything up to the end, and the comparison
  // also proves that no field follows the error.
  EXPECT_EQ(Lines(ExplainText(explanation.Tree), "config source:", "(none)"),
            "config source: C:\\Locked.ini\n"
            "  [INIT] KALDO.ini = C:\\Locked.ini\n"
            "link variables:\n"
            "  error: " + explanation.Error + "\n");
}

// In JSON an assignment and a refusal are nodes of their own kinds; a refusal's value is its group.
TEST_F(LaunchExplainTest, JsonAssignmentsAreNodesOfTheirOwnKinds) {
  // No configuration exists in this test, so the built-in refusals decide: LD_PRELOAD belongs to
  // one of their groups, APP to none. The second value is written as a JSON escape to follow a
  // character outside ASCII through both conversions.
  const std::vector<std::string> args = {"/URL=x:///{\"a\":\"LD_PRELOAD=x.so\",\"b\":\"APP=\\u00e9\"}"};
  const TPlanExplanation explanation = Explain({p.OwnExePath, p.OwnExePath, args, {p.OwnExePath, args[0]}});
  // Points into the tree of explanation, which therefore has to stay alive and unchanged until the
  // comparison is done.
  const TExplainNode* field = nullptr;
  for (const TExplainNode& f : explanation.Tree.Children)
    if (f.Text == "assignments") field = &f;
  // Ends the test before the null pointer would be dereferenced.
  ASSERT_NE(field, nullptr);
  // The value travels in UTF-8 and is shown as configuration text: ISO 8859-1 on the fake platform.
  EXPECT_EQ(ExplainJson(*field, p),
            "{\"kind\":\"field\",\"text\":\"assignments\",\"value\":null,\"children\":["
            "{\"kind\":\"skipped\",\"text\":\"LD_PRELOAD=x.so\",\"value\":\"C library and loader\",\"children\":[]},"
            "{\"kind\":\"assignment\",\"text\":\"APP=\xc3\xa9\",\"value\":null,\"children\":[]}]}");
}

TEST_F(LaunchExplainTest, JsonTreeHasTheFieldsOfThePlan) {
  p.Files[kLocal] = "[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n";
  p.Files["C:\\cfg\\central.ini"] = "[Stub]\nPath=D:\\run\nMarrowgate.exe=Other.exe\n";
  // With this file present the mapped name is kept, so Other.exe appears in the target name, the
  // path and the variable, and the root's value is the path of this file.
  p.Files["D:\\run\\Other.exe"] = "MZ";
  const TPlanExplanation explanation = Explain({p.OwnExePath, p.OwnExePath, {"x"}});
  const TExplainNode& tree = explanation.Tree;
  EXPECT_STREQ(ExplainKindName(tree.Kind), "plan");
  // The root stands for the whole plan: its text is the launcher that was started, its value the
  // program that it would run.
  EXPECT_EQ(tree.Text, "C:\\Apps\\Marrowgate.exe");
  EXPECT_EQ(tree.Value, "D:\\run\\Other.exe");
  std::vector<std::pair<std::string, std::string>> fields;
  for (const TExplainNode& f : tree.Children) {
    EXPECT_STREQ(ExplainKindName(f.Kind), "field");
    // A field without a value is listed as "(none)", so it cannot pass for one whose value is
    // empty.
    fields.emplace_back(f.Text, f.Value.value_or("(none)"));
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"local config", "C:\\ProgramData\\KALDO\\KALDO.ini"},
      {"server base", "http://localhost:25768/"},
      {"config source", "C:\\cfg\\central.ini"},
      {"target folder", "D:\\run"},
      {"target name", "Other.exe"},
      {"target path", "D:\\run\\Other.exe"},
      {"arguments", "x "},
      {"variable", "stub.Other.exe=C:\\Apps\\Marrowgate.exe"},
  };
  EXPECT_EQ(fields, want);
  const std::string json = ExplainJson(tree, p);
  // Searching backwards from position 0 can match only at the start, so this tests how the JSON
  // begins. A backslash of a path is doubled once by JSON and again by the C++ literal, hence four
  // of them here.
  EXPECT_EQ(json.rfind("{\"kind\":\"plan\",\"text\":\"C:\\\\Apps\\\\Marrowgate.exe\","
                       "\"value\":\"D:\\\\run\\\\Other.exe\",\"children\":[{\"kind\":\"field\","
                       "\"text\":\"local config\",",
                       0),
            0u)
      << json;
}

}  // namespace
}  // namespace kaldo::stubctl
