#include "launcher/launch.h"

#include <gtest/gtest.h>

#include "config/saved_copy.h"
#include "config/saved_copy_store.h"
#include "config/settings.h"
#include "launcher/stub_mark.h"
#include "platform/fake_platform.h"

namespace kaldo {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

constexpr char kCentral[] = "http://localhost:25768/client/KALDO.ini";

// A machine with the launcher installed as C:\Apps\Marrowgate.exe and the local configuration in
// C:\ProgramData\KALDO\KALDO.ini.
class LaunchTest : public testing::Test {
 protected:
  LaunchTest() {
    p.StartupEnv["ProgramData"] = "C:\\ProgramData";
    p.Env = p.StartupEnv;
    p.Files[p.OwnExePath] = "MZ";
    p.Arguments = {p.OwnExePath};
  }
  void LocalConfig(const std::string& text) { p.Files["C:\\ProgramData\\KALDO\\KALDO.ini"] = text; }
  TLaunchPlan Plan(const std::vector<std::string>& args = {}) {
    std::vector<std::string> tokens{p.OwnExePath};
    tokens.insert(tokens.end(), args.begin(), args.end());
    return BuildLaunchPlan(p, kSettings, {p.OwnExePath, p.OwnExePath, args, tokens});
  }
  // The file of another launcher: headers, then the mark within the first page.
  static std::string LauncherFile() { return "MZ" + std::string(100, '\0') + std::string(kStubMark) + "code"; }
  FakePlatform p;
};

TEST_F(LaunchTest, NothingConfiguredFallsBackToTheStubNameUnderRun) {
  const TLaunchPlan plan = Plan();
  EXPECT_EQ(plan.LocalConfig, "C:\\ProgramData\\KALDO\\KALDO.ini");
  EXPECT_EQ(plan.ServerBase, "http://localhost:25768/");
  EXPECT_EQ(plan.ConfigSource, "http://localhost:25768/client/KALDO.ini");
  EXPECT_EQ(plan.TargetFolder, "\\run");
  EXPECT_EQ(plan.TargetName, "Marrowgate.exe");
  EXPECT_EQ(plan.TargetPath, "\\run\\Marrowgate.exe");
  EXPECT_EQ(plan.CommandLine, "\"\\run\\Marrowgate.exe\" ");
  EXPECT_EQ(plan.VariableName, "stub.Marrowgate.exe");
  EXPECT_EQ(plan.VariableValue, "C:\\Apps\\Marrowgate.exe");
}

TEST_F(LaunchTest, ServerAndPortMakeTheDefaultSource) {
  LocalConfig("[INIT]\nServer=cfg1\nPort=8080\n");
  EXPECT_EQ(Plan().ConfigSource, "http://cfg1:8080/client/KALDO.ini");
  LocalConfig("[INIT]\nKaldoServer=\n");
  EXPECT_EQ(Plan().ServerBase, "");
  EXPECT_EQ(Plan().ConfigSource, "/client/KALDO.ini");
}

TEST_F(LaunchTest, CentralConfigurationMapsNameAndFolder) {
  LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
  p.Files["C:\\cfg\\central.ini"] =
      "[INIT]\nWorkPath=D:\\Apps\\\n[Stub]\nMarrowgate.exe=Other.exe\nPath.Marrowgate.exe=X:\\wrong\n"
      "Path.Other.exe={ini:,INIT,WorkPath}\\other\n";
  p.Files["D:\\Apps\\other\\Other.exe"] = "MZ";
  const TLaunchPlan plan = Plan();
  EXPECT_EQ(plan.TargetFolder, "D:\\Apps\\other");
  EXPECT_EQ(plan.TargetName, "Other.exe");
  EXPECT_EQ(plan.VariableName, "stub.Other.exe");
}

TEST_F(LaunchTest, MissingMappedProgramFallsBackToStubNameInTheSameFolder) {
  LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
  p.Files["C:\\cfg\\central.ini"] = "[INIT]\nWorkPath=D:\\Apps\n[Stub]\nMarrowgate.exe=Gone.exe\n";
  const TLaunchPlan plan = Plan();
  EXPECT_EQ(plan.TargetFolder, "D:\\Apps\\run");
  EXPECT_EQ(plan.TargetName, "Marrowgate.exe");
}

TEST_F(LaunchTest, EmptyStubPathLeavesTheTargetFolderEmpty) {
  LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
  p.Files["C:\\cfg\\central.ini"] = "[Stub]\nPath=\n";
  const TLaunchPlan plan = Plan();
  EXPECT_EQ(plan.TargetFolder, "");
  EXPECT_EQ(plan.TargetPath, "Marrowgate.exe");
}

TEST_F(LaunchTest, EmptyConfigSourceReadsTheLocalFileItself) {
  LocalConfig("[INIT]\nKALDO.ini=\nWorkPath=E:\\w\n[Stub]\nMarrowgate.exe=Local.exe\n");
  p.Files["E:\\w\\run\\Local.exe"] = "MZ";
  const TLaunchPlan plan = Plan();
  EXPECT_EQ(plan.TargetPath, "E:\\w\\run\\Local.exe");
}

TEST(ArgumentString, QuotingRule) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"a", "b c", "d"}, "a \"b c\" d "},
      // Empty arguments exist only when quoted.
      {{""}, "\"\" "},
      {{"a", "", "b"}, "a \"\" b "},
      // Every control character splits for the suite's programs, so each one is quoted.
      {{"tab\there"}, "\"tab\there\" "},
      {{"x\ny", "x\ry", "x\vy", "x\fy"}, "\"x\ny\" \"x\ry\" \"x\vy\" \"x\fy\" "},
      {{"\x01", "a\x1F"}, "\"\x01\" \"a\x1F\" "},
      // DEL and the bytes of UTF-8 text (a no-break space among them) are ordinary characters.
      {{"\x7F", "caf\xC3\xA9", "\xC2\xA0", "\xE4\xB8\xAD"}, "\x7F caf\xC3\xA9 \xC2\xA0 \xE4\xB8\xAD "},
      // Quotes and backslashes inside are passed on untouched, with or without a blank.
      {{"q\"uote", "a\"b c"}, "q\"uote \"a\"b c\" "},
      {{"C:\\dir with blank\\", "end\\"}, "\"C:\\dir with blank\\\" end\\ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(BuildArgumentString(c.args), c.want);
  }
}

TEST_F(LaunchTest, ExecuteSetsVariableTracesAndStartsInTheFolder) {
  LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
  p.Files["C:\\cfg\\central.ini"] = "[Stub]\nPath=D:\\t\nMarrowgate.exe=T.exe\n";
  p.Files["D:\\t\\T.exe"] = "MZ";
  ExecuteLaunchPlan(p, Plan({"a", "b c"}));
  ASSERT_EQ(p.Starts.size(), 1u);
  EXPECT_EQ(p.Starts[0].TargetPath, "D:\\t\\T.exe");
  EXPECT_EQ(p.Starts[0].CommandLine, "\"D:\\t\\T.exe\" a \"b c\" ");
  EXPECT_EQ(p.Starts[0].TargetFolder, "D:\\t");
  EXPECT_EQ(p.Starts[0].Args, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(p.Env["stub.T.exe"], "C:\\Apps\\Marrowgate.exe");
  EXPECT_EQ(p.Env.count(kStubDepthVariable), 0u);
  EXPECT_EQ(p.DebugLines, (std::vector<std::string>{"run D:\\t\\T.exe a \"b c\" "}));
}

// Arguments travel as UTF-8 from the command line to the start; only the trace, which is 8-bit text,
// shows them in the ANSI code page (the fake's is ISO 8859-1).
TEST_F(LaunchTest, ArgumentsReachTheStartAsUtf8) {
  p.Arguments = {p.OwnExePath, "caf\xC3\xA9", "", "\xE4\xB8\xAD \xF0\x9F\x98\x80", "x\ty"};
  EXPECT_EQ(ProgramEntry(p, kSettings), 0);
  ASSERT_EQ(p.Starts.size(), 1u);
  EXPECT_EQ(p.Starts[0].Args, (std::vector<std::string>{"caf\xC3\xA9", "", "\xE4\xB8\xAD \xF0\x9F\x98\x80", "x\ty"}));
  EXPECT_EQ(p.Starts[0].CommandLine,
            "\"\\run\\Marrowgate.exe\" caf\xC3\xA9 \"\" \"\xE4\xB8\xAD \xF0\x9F\x98\x80\" \"x\ty\" ");
  EXPECT_EQ(p.DebugLines, (std::vector<std::string>{"run \\run\\Marrowgate.exe caf\xE9 \"\" \"? ??\" \"x\ty\" "}));
}

TEST_F(LaunchTest, StartErrorsTakeTheFixedTextsOrTheSystemText) {
  p.ErrorTexts[267] = "The directory name is invalid.\r\n";
  p.ErrorTexts[32] = "system text for 32";
  struct Case {
    uint32_t code;
    std::string want;
  } cases[] = {
      {2, " The specified file was not found."},
      {32, " The specified dynamic-link library (DLL) was not found."},
      {26, " A sharing violation occurred."},
      {267, "The directory name is invalid.\r\n"},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(StartErrorText(p, c.code), c.want);
  }
  EXPECT_NE(StartErrorText(p, 11).find("non-Microsoft Win32"), std::string::npos);
}

TEST_F(LaunchTest, FailedStartIsShownOnceAndEndsWithStatusOne) {
  p.HttpReplies[kCentral] = {true, 200, ""};
  p.StartResult = 2;
  EXPECT_EQ(ProgramEntry(p, kSettings), 1);
  ASSERT_EQ(p.ErrorBoxes.size(), 1u);
  EXPECT_EQ(p.ErrorBoxes[0].first, "Marrowgate");
  EXPECT_EQ(p.ErrorBoxes[0].second, " The specified file was not found.");
}

// When a launch fails and a configuration could not be fetched (and no saved copy stood in), the box shows
// the start error text unchanged and then, on a line of its own, which configuration and why; once per
// address, however often the launch asked for it. A fetch that succeeded, or a copy that stood in, adds
// nothing. A start that succeeds shows nothing at all.
TEST_F(LaunchTest, FailedLaunchNamesTheConfigurationThatCouldNotBeRead) {
  const std::string cause = "\nThe configuration " + std::string(kCentral) + " could not be read: ";
  FakeHttpReply refused;
  refused.Completed = false;
  refused.Failure = THttpFailure::kRefused;
  FakeHttpReply silent = refused;
  silent.Failure = THttpFailure::kTimedOut;
  struct Case {
    std::string name;
    FakeHttpReply reply;
    bool saved;  // saved copies on, with a copy of the central configuration
    uint32_t startError;
    std::string box;  // "" : no box
  } cases[] = {
      {"refused", refused, false, 2, " The specified file was not found." + cause + "the server refused the connection."},
      {"silent", silent, false, 2, " The specified file was not found." + cause + "no answer within 90 s."},
      {"503", {true, 503, "busy"}, false, 3, " The specified path was not found." + cause + "the server answered 503."},
      {"404", {true, 404, ""}, false, 2, " The specified file was not found." + cause + "the server answered 404."},
      {"system text keeps its line end", refused, false, 1234, "Strange failure.\r\n" + cause.substr(1) +
       "the server refused the connection."},
      {"fetched", {true, 200, "[A]\n"}, false, 2, " The specified file was not found."},
      {"copy stood in", refused, true, 2, " The specified file was not found."},
      {"started", refused, false, 0, ""},
  };
  p.ErrorTexts[1234] = "Strange failure.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.ErrorBoxes.clear();
    p.Files.erase(p.SavedFolder + "\\" + SavedCopyFileName(kCentral));
    LocalConfig(c.saved ? "[INIT]\nSavedCopies=1\n" : "");
    if (c.saved) {
      ASSERT_TRUE(StoreSavedCopy(p, kCentral, {"", "", "", 1, "[B]\n"}));
    }
    p.HttpReplies[kCentral] = c.reply;
    p.StartResult = c.startError;
    EXPECT_EQ(ProgramEntry(p, kSettings), c.box.empty() ? 0 : 1);
    if (c.box.empty()) {
      EXPECT_TRUE(p.ErrorBoxes.empty());
    } else {
      ASSERT_EQ(p.ErrorBoxes.size(), 1u);
      EXPECT_EQ(p.ErrorBoxes[0].second, c.box);
    }
  }
}

// [INIT] SavedCopies and FailoverAfter of the local configuration, through the usual expansion, reach every
// fetch of the launch: the time limit of a conditional request is FailoverAfter held to 1..90 s.
TEST_F(LaunchTest, SavedCopySettingsComeFromTheLocalConfiguration) {
  struct Case {
    std::string init;
    bool on;
    int seconds;
  } cases[] = {
      {"", false, 0},
      {"SavedCopies=0\n", false, 0},
      {"SavedCopies=\n", false, 0},
      {"SavedCopies=yes\n", false, 0},
      {"SavedCopies=1\n", true, 4},
      {"SavedCopies={env:KEEP}\nFailoverAfter=7\n", true, 7},
      {"SavedCopies=1\nFailoverAfter=0\n", true, 1},
      {"SavedCopies=1\nFailoverAfter=1\n", true, 1},
      {"SavedCopies=1\nFailoverAfter=90\n", true, 90},
      {"SavedCopies=1\nFailoverAfter=91\n", true, 90},
      {"SavedCopies=1\nFailoverAfter=-3\n", true, 1},
      {"SavedCopies=1\nFailoverAfter=99999999999999999999\n", true, 90},
      {"SavedCopies=1\nFailoverAfter=soon\n", true, 4},
      {"SavedCopies=1\nFailoverAfter= 12 \n", true, 12},
  };
  p.Env["KEEP"] = "1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    p.HttpRequests.clear();
    p.Files.erase(p.SavedFolder + "\\" + SavedCopyFileName(kCentral));
    ASSERT_TRUE(StoreSavedCopy(p, kCentral, {"", "\"e\"", "", 1, "[B]\n"}));
    LocalConfig("[INIT]\n" + c.init);
    p.HttpReplies[kCentral] = {true, 200, "[A]\n"};
    Plan();
    ASSERT_FALSE(p.HttpRequests.empty());
    EXPECT_EQ(p.HttpRequests[0].Request.TimeLimit, std::chrono::seconds(c.seconds));
    EXPECT_EQ(p.HttpRequests[0].Request.IfNoneMatch, c.on ? "\"e\"" : "");
  }
}

TEST_F(LaunchTest, SuccessfulStartShowsNothing) {
  EXPECT_EQ(ProgramEntry(p, kSettings), 0);
  EXPECT_TRUE(p.ErrorBoxes.empty());
  EXPECT_EQ(p.Starts.size(), 1u);
}

TEST_F(LaunchTest, NeverStartsItself) {
  // The configuration points the stub at its own folder; the fallback name is then the stub itself.
  LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
  p.Files["C:\\cfg\\central.ini"] = "[Stub]\nPath=C:\\Apps\n";
  EXPECT_EQ(ProgramEntry(p, kSettings), 1);
  EXPECT_TRUE(p.Starts.empty());
  ASSERT_EQ(p.ErrorBoxes.size(), 1u);
  EXPECT_EQ(p.ErrorBoxes[0].second, " The configured program is this launcher itself.");
}

TEST_F(LaunchTest, ChainOfLaunchersStopsAtTheEighth) {
  p.HttpReplies[kCentral] = {true, 200, ""};
  p.Files["\\run\\Marrowgate.exe"] = LauncherFile();
  p.StartupEnv[kStubDepthVariable] = "6";
  EXPECT_EQ(ProgramEntry(p, kSettings), 0);
  EXPECT_EQ(p.Env[kStubDepthVariable], "7");
  p.StartupEnv[kStubDepthVariable] = "7";
  EXPECT_EQ(ProgramEntry(p, kSettings), 1);
  EXPECT_EQ(p.ErrorBoxes.back().second, " The configured program leads back to a launcher.");
  EXPECT_EQ(p.Starts.size(), 1u);
}

TEST_F(LaunchTest, OnlyLaunchersStartingLaunchersCount) {
  const std::string target = "\\run\\Marrowgate.exe";
  const std::string mark(kStubMark);
  struct Case {
    const char* what;
    std::string content;  // empty: the file cannot be read
    bool launcher;
  } cases[] = {
      {"a launcher", LauncherFile(), true},
      {"the mark ending the first page", std::string(4096 - mark.size(), 'x') + mark, true},
      {"the mark one byte past the first page", std::string(4097 - mark.size(), 'x') + mark, false},
      {"half the mark", "MZ" + mark.substr(0, mark.size() / 2), false},
      {"another program", "MZ" + std::string(8000, '\x90'), false},
      {"a file that cannot be read", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.Files[target] = c.content;
    if (c.content.empty()) p.LockedFiles.insert(target);
    for (const char* inherited : {"", "3", "7"}) {
      SCOPED_TRACE(inherited);
      p.ErrorBoxes.clear();
      p.Starts.clear();
      p.StartupEnv[kStubDepthVariable] = inherited;
      p.Env[kStubDepthVariable] = inherited;
      const bool stops = c.launcher && std::string(inherited) == "7";
      EXPECT_EQ(ProgramEntry(p, kSettings), stops ? 1 : 0);
      EXPECT_EQ(p.Starts.size(), stops ? 0u : 1u);
      if (stops) continue;
      if (c.launcher)
        EXPECT_EQ(p.Env[kStubDepthVariable], std::string(inherited) == "3" ? "4" : "1");
      else  // the program inherits no count at all, whatever this launcher inherited
        EXPECT_EQ(p.Env.count(kStubDepthVariable), 0u);
    }
    p.LockedFiles.clear();
  }
}

// A central configuration with [URL] Variables, or without, and a launch with a payload.
class UrlPolicyTest : public LaunchTest {
 protected:
  UrlPolicyTest() {
    LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
    p.Files["D:\\t\\Other.exe"] = "MZ";
  }
  void Central(const std::string& extra) {
    p.Files["C:\\cfg\\central.ini"] = "[Stub]\nPath=D:\\t\nMarrowgate.exe={env:APP|none}\n" + extra;
  }
  static std::string Payload(const std::string& json) {
    std::string encoded;
    for (unsigned char c : json) {
      static const char* hex = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
    return "/URL=kaldo://open///" + encoded;
  }
  std::string Env(const std::string& name) { return p.GetEnv(name).value_or("<unset>"); }
};

TEST_F(UrlPolicyTest, ListedNamesOnlyWhenTheConfigurationListsThem) {
  const std::string payload =
      Payload("{\"a\":\"BASH_ENV=$(touch x)\",\"b\":\"CLIENT=7\",\"c\":\"MODE=view\",\"d\":\"PFX_A=1\"}");
  struct Case {
    const char* central;
    const char* bashEnv;
    const char* client;
    const char* mode;
    const char* pfx;
  } cases[] = {
      {"", "<unset>", "7", "view", "1"},  // no key: the built-in list
      {"[URL]\nVariables=CLIENT\n", "<unset>", "7", "<unset>", "<unset>"},
      {"[URL]\nVariables = client ; PFX* \n", "<unset>", "7", "<unset>", "1"},
      {"[URL]\nVariables=\n", "<unset>", "<unset>", "<unset>", "<unset>"},  // present and empty: none
      {"[url]\nvariables={env:LIST}\n", "<unset>", "<unset>", "view", "<unset>"},  // expanded; sees /SET
      {"[URL]\nVariables=*\n", "$(touch x)", "7", "view", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.central);
    p.Env = p.StartupEnv;
    Central(c.central);
    Plan({"/SET", "LIST=MODE", payload});
    EXPECT_EQ(Env("BASH_ENV"), c.bashEnv);
    EXPECT_EQ(Env("CLIENT"), c.client);
    EXPECT_EQ(Env("MODE"), c.mode);
    EXPECT_EQ(Env("PFX_A"), c.pfx);
  }
}

TEST_F(UrlPolicyTest, PlanRecordsWhatWasSetAndWhy) {
  Central("[URL]\nVariables=CLIENT\n");
  const TLaunchPlan plan = Plan({"/SET", "A=1", Payload("{\"a\":\"BASH_ENV=x\",\"b\":\"CLIENT=7\",\"c\":\"\"}")});
  ASSERT_EQ(plan.Assignments.size(), 4u);
  EXPECT_EQ(plan.Assignments[0].Skip, TSkipRule::None);
  EXPECT_EQ(plan.Assignments[1].Skip, TSkipRule::NotListed);
  EXPECT_EQ(plan.Assignments[2].Skip, TSkipRule::None);
  EXPECT_EQ(plan.Assignments[3].Skip, TSkipRule::MalformedName);
}

TEST_F(UrlPolicyTest, LaterAssignmentsStillWin) {
  Central("");
  Plan({Payload("{\"a\":\"X=url\"}"), "/SET", "X=set"});
  EXPECT_EQ(Env("X"), "set");
  p.Env = p.StartupEnv;
  Plan({"/SET", "X=set", Payload("{\"a\":\"X=url\"}")});
  EXPECT_EQ(Env("X"), "url");
  // A refused payload assignment leaves the earlier value in place.
  p.Env = p.StartupEnv;
  Plan({"/SET", "PATH=C:\\bin", Payload("{\"a\":\"PATH=C:\\\\evil\"}")});
  EXPECT_EQ(Env("PATH"), "C:\\bin");
}

// Each assignment is made once per launch, also when a payload makes the launch wait for the policy: the
// bound of 1,000 assignments is a bound on the writes to the environment.
TEST_F(UrlPolicyTest, EachAssignmentIsMadeOnce) {
  struct CountingPlatform : FakePlatform {
    std::map<std::string, int> Writes;
    bool SetEnvUtf8(const std::string& name, const std::string& value) override {
      ++Writes[name];
      return FakePlatform::SetEnvUtf8(name, value);
    }
  };
  Central("");
  std::vector<std::string> many;
  for (int i = 0; i < 999; ++i) {
    many.push_back("/SET");
    many.push_back(std::string("V").append(std::to_string(i)).append("=x"));
  }
  many.push_back(Payload("{\"a\":\"CLIENT=7\"}"));
  struct Case {
    std::vector<std::string> args;
    size_t writes;
    std::string x;  // the value of X afterwards
  } cases[] = {
      {{"/SET", "X=1", "/SET", "Y=2"}, 2, "1"},
      {{"/SET", "X=1", Payload("{\"a\":\"X=url\",\"b\":\"BASH_ENV=x\"}"), "/SET", "X=3", "/SET", "Y=2"}, 4, "3"},
      {{"/SET", "X=1", "/SET", "X=2", Payload("{\"a\":\"X=url\"}")}, 3, "url"},
      {many, 1000, "<unset>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 10 ? "999 times /SET, one payload" : testing::PrintToString(c.args));
    CountingPlatform counting;
    counting.StartupEnv = counting.Env = p.StartupEnv;
    counting.Files = p.Files;
    counting.Arguments = p.Arguments;
    std::vector<std::string> tokens{p.OwnExePath};
    tokens.insert(tokens.end(), c.args.begin(), c.args.end());
    BuildLaunchPlan(counting, kSettings, {p.OwnExePath, p.OwnExePath, c.args, tokens});
    size_t writes = 0;
    for (const auto& [name, n] : counting.Writes) writes += static_cast<size_t>(n);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(counting.GetEnv("X").value_or("<unset>"), c.x);
  }
}

TEST_F(UrlPolicyTest, PayloadValuesReachTheLookupsButNotTheChoiceOfConfiguration) {
  // The local file picks the central configuration from a variable; a payload cannot steer that choice,
  // since the configuration decides what a payload may set. /SET can.
  LocalConfig("[INIT]\nKALDO.ini={env:CFG|C:\\cfg\\central.ini}\n");
  Central("[URL]\nVariables=CFG;APP\n");
  p.Files["C:\\cfg\\other.ini"] = "[URL]\nVariables=*\n";
  TLaunchPlan plan = Plan({Payload("{\"a\":\"CFG=C:\\\\cfg\\\\other.ini\",\"b\":\"APP=Other.exe\"}")});
  EXPECT_EQ(plan.ConfigSource, "C:\\cfg\\central.ini");
  EXPECT_EQ(plan.TargetName, "Other.exe");  // {env:APP} of the central configuration sees the payload
  EXPECT_EQ(Env("CFG"), "C:\\cfg\\other.ini");
  p.Env = p.StartupEnv;
  plan = Plan({"/SET", "CFG=C:\\cfg\\other.ini", Payload("{\"a\":\"BASH_ENV=x\"}")});
  EXPECT_EQ(plan.ConfigSource, "C:\\cfg\\other.ini");
  EXPECT_EQ(Env("BASH_ENV"), "x");  // that configuration allows every name
}

TEST_F(UrlPolicyTest, RemoteConfigurationIsFetchedOncePerLaunch) {
  LocalConfig("[INIT]\nKALDO.ini=http://cfg/client/KALDO.ini\n");
  p.HttpReplies["http://cfg/client/KALDO.ini"] = {true, 200, "[URL]\nVariables=CLIENT\n[Stub]\nPath=D:\\t\n"};
  Plan({Payload("{\"a\":\"CLIENT=7\",\"b\":\"MODE=x\"}")});
  EXPECT_EQ(p.HttpRequests.size(), 1u);
  EXPECT_EQ(Env("CLIENT"), "7");
  EXPECT_EQ(Env("MODE"), "<unset>");
  // An unreachable configuration has no list: the built-in one applies.
  p.HttpReplies.clear();
  p.HttpRequests.clear();
  p.Env = p.StartupEnv;
  Plan({Payload("{\"a\":\"PYTHONWARNINGS=x\",\"b\":\"MODE=x\"}")});
  EXPECT_EQ(Env("MODE"), "x");
  EXPECT_EQ(Env("PYTHONWARNINGS"), "<unset>");
}

TEST_F(UrlPolicyTest, ProgramEntryAppliesThePrepassOfItsOwnCommandLine) {
  Central("[URL]\nVariables=CLIENT\n");
  p.CommandTokens = {p.OwnExePath, "/SET", "APP=Other.exe", Payload("{\"a\":\"CLIENT=7\",\"b\":\"MODE=x\"}")};
  p.Arguments = p.CommandTokens;
  EXPECT_EQ(ProgramEntry(p, kSettings), 0);
  ASSERT_EQ(p.Starts.size(), 1u);
  EXPECT_EQ(p.Starts[0].TargetPath, "D:\\t\\Other.exe");
  EXPECT_EQ(Env("CLIENT"), "7");
  EXPECT_EQ(Env("MODE"), "<unset>");
}

}  // namespace
}  // namespace kaldo
