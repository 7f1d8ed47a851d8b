#include "launcher/launch.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace kaldo {
namespace {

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
    return BuildLaunchPlan(p, {p.OwnExePath, p.OwnExePath, args});
  }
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
  EXPECT_EQ(p.Env[kStubDepthVariable], "1");
  EXPECT_EQ(p.DebugLines, (std::vector<std::string>{"run D:\\t\\T.exe a \"b c\" "}));
}

// Arguments travel as UTF-8 from the command line to the start; only the trace, which is 8-bit text,
// shows them in the ANSI code page (the fake's is ISO 8859-1).
TEST_F(LaunchTest, ArgumentsReachTheStartAsUtf8) {
  p.Arguments = {p.OwnExePath, "caf\xC3\xA9", "", "\xE4\xB8\xAD \xF0\x9F\x98\x80", "x\ty"};
  EXPECT_EQ(ProgramEntry(p), 0);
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
  p.StartResult = 2;
  EXPECT_EQ(ProgramEntry(p), 1);
  ASSERT_EQ(p.ErrorBoxes.size(), 1u);
  EXPECT_EQ(p.ErrorBoxes[0].first, "Marrowgate");
  EXPECT_EQ(p.ErrorBoxes[0].second, " The specified file was not found.");
}

TEST_F(LaunchTest, SuccessfulStartShowsNothing) {
  EXPECT_EQ(ProgramEntry(p), 0);
  EXPECT_TRUE(p.ErrorBoxes.empty());
  EXPECT_EQ(p.Starts.size(), 1u);
}

TEST_F(LaunchTest, NeverStartsItself) {
  // The configuration points the stub at its own folder; the fallback name is then the stub itself.
  LocalConfig("[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n");
  p.Files["C:\\cfg\\central.ini"] = "[Stub]\nPath=C:\\Apps\n";
  EXPECT_EQ(ProgramEntry(p), 1);
  EXPECT_TRUE(p.Starts.empty());
  ASSERT_EQ(p.ErrorBoxes.size(), 1u);
  EXPECT_EQ(p.ErrorBoxes[0].second, " The configured program is this launcher itself.");
}

TEST_F(LaunchTest, ChainOfLaunchersStopsAtTheEighth) {
  p.StartupEnv[kStubDepthVariable] = "6";
  EXPECT_EQ(ProgramEntry(p), 0);
  EXPECT_EQ(p.Env[kStubDepthVariable], "7");
  p.StartupEnv[kStubDepthVariable] = "7";
  EXPECT_EQ(ProgramEntry(p), 1);
  EXPECT_EQ(p.ErrorBoxes.back().second, " The configured program leads back to a launcher.");
  EXPECT_EQ(p.Starts.size(), 1u);
}

}  // namespace
}  // namespace kaldo
