#include "launcher/forwarded_arguments.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "launcher/launch.h"
#include "platform/fake_platform.h"
#include "support/path.h"

namespace kaldo {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

using Args = std::vector<std::string>;

// The look-alikes that Windows' best fit turns into what splits a command line, and one it leaves alone.
const char kQuote[] = "\xEF\xBC\x82";      // U+FF02 FULLWIDTH QUOTATION MARK -> "
const char kBackslash[] = "\xEF\xBC\xBC";  // U+FF3C FULLWIDTH REVERSE SOLIDUS -> '\'
const char kIdeoSpace[] = "\xE3\x80\x80";  // U+3000 IDEOGRAPHIC SPACE -> ' '
const char kEnSpace[] = "\xE2\x80\x82";    // U+2002 EN SPACE -> ' '
const char kHan[] = "\xE4\xB8\xAD";        // U+4E2D, no look-alike of anything

std::string BestFit(const std::string& text) {
  const std::pair<std::string, std::string> table[] = {
      {kQuote, "\""}, {kBackslash, "\\"}, {kIdeoSpace, " "}, {kEnSpace, " "}};
  std::string out = text;
  for (const auto& [from, to] : table)
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  return out;
}

// How the suite's programs split a command line: codes 1 to 32 separate outside quotes, every quote opens or
// closes a stretch and vanishes, a backslash is an ordinary character.
Args RuntimeSplit(const std::string& line) {
  Args out;
  std::optional<std::string> arg;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      if (!arg) arg = "";
    } else if (static_cast<unsigned char>(c) <= 32 && !quoted) {
      if (arg) out.push_back(*arg);
      arg.reset();
    } else {
      arg = arg.value_or("") + c;
    }
  }
  if (arg) out.push_back(*arg);
  return out;
}

// How the C run-time splits it: blanks and tabs separate, and backslashes escape a quote (2n+1 of them
// give n and a literal quote, 2n give n and a quote that opens or closes).
Args MsvcSplit(const std::string& line) {
  Args out;
  std::optional<std::string> arg;
  bool quoted = false;
  size_t backslashes = 0;
  for (char c : line) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if ((c == ' ' || c == '\t') && !quoted) {
      if (backslashes) (arg ? *arg : arg.emplace()).append(backslashes, '\\');
      if (arg) out.push_back(*arg);
      arg.reset();
    } else {
      std::string& a = arg ? *arg : arg.emplace();
      if (c == '"') {
        a.append(backslashes / 2, '\\');
        if (backslashes % 2) a += '"';
        else quoted = !quoted;
      } else {
        a.append(backslashes, '\\');
        a += c;
      }
    }
    backslashes = 0;
  }
  if (backslashes) (arg ? *arg : arg.emplace()).append(backslashes, '\\');
  if (arg) out.push_back(*arg);
  return out;
}

std::string StripQuotes(std::string text) {
  std::erase(text, '"');
  return text;
}

// The arguments that a program reading the wide form and one reading the ANSI form find around an
// argument between two neighbours, under both conventions. The neighbours must come through whole and the
// argument in between must be the same argument for both readers, apart from the quotes and escapes that the
// ANSI reader takes out.
TEST(QuoteForBothViews, WideAndAnsiReadersFindTheSameArguments) {
  struct Case {
    std::string argument;
    // What a reader of the wide form gets in place of the argument: the argument itself where quoting
    // can carry it to both readers alike, its ANSI form split by the suite's rule where it cannot.
    Args wide;
  };
  const std::string q = kQuote, b = kBackslash, s = kIdeoSpace, e = kEnSpace;
  const Case cases[] = {
      // Arguments without look-alikes, as the quoting rule has always written them.
      {"plain", {"plain"}},
      {"two words", {"two words"}},
      {"", {""}},
      {"C:\\dir\\", {"C:\\dir\\"}},
      {std::string("caf\xC3\xA9 ") + kHan, {std::string("caf\xC3\xA9 ") + kHan}},
      // Look-alike blanks alone: quoting keeps them in one argument for the ANSI reader too.
      {"x" + s + "y", {"x" + s + "y"}},
      {e + "lead", {e + "lead"}},
      {"a b" + e + "c", {"a b" + e + "c"}},
      // Look-alike quotes in pairs, with and without blanks inside them.
      {"x" + q + q + "y", {"x" + q + q + "y"}},
      {"x" + q + s + q + "y", {"x" + q + s + q + "y"}},
      {q + "a" + e + "b" + q, {q + "a" + e + "b" + q}},
      {"x" + q + "ab" + q + s + "y", {"x" + q + "ab" + q + s + "y"}},
      // A look-alike backslash where no quote follows it in either view.
      {"dir" + b + "file", {"dir" + b + "file"}},
      {"a b" + b, {"a b" + b}},
      // No quoting makes a real blank between two look-alike quotes one argument for the ANSI reader:
      // the ANSI form goes, split as an ANSI reader splits it.
      {"x" + q + " " + q + "y", {"x", "y"}},
      {"a " + q + "b", {"a b"}},
      // An odd number of look-alike quotes leaves the ANSI reader's stretch open.
      {q, {}},
      {b + q, {"\\"}},
      {"x" + b + q + " " + b + q + "y", {"x\\", "\\y"}},
      // An ANSI form that ends in a backslash after a blank must not run on into the next argument.
      {q + "aa" + s + "\\", {"aa \\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("argument [" + c.argument + "]");
    std::vector<size_t> ansiForms;
    const std::string line = "pre " + BuildArgumentStringForBothViews({"pre", c.argument, "post"}, BestFit, ansiForms) +
                             "post";
    SCOPED_TRACE("line [" + line + "]");
    const bool inAnsiForm = c.wide != Args{c.argument};
    EXPECT_EQ(ansiForms, inAnsiForm ? std::vector<size_t>{1} : std::vector<size_t>{});
    Args want{"pre", "pre"};
    want.insert(want.end(), c.wide.begin(), c.wide.end());
    want.push_back("post");
    want.push_back("post");
    for (auto split : {RuntimeSplit, MsvcSplit}) {
      const Args wide = split(line);
      const Args ansi = split(BestFit(line));
      EXPECT_EQ(wide, want);
      ASSERT_EQ(ansi.size(), wide.size());
      for (size_t i = 0; i < wide.size(); ++i) {
        // The ANSI reader takes look-alike quotes out as quotes, and the C run-time a backslash before one.
        std::string seen = StripQuotes(BestFit(wide[i]));
        std::string got = StripQuotes(ansi[i]);
        std::erase(seen, '\\');
        std::erase(got, '\\');
        EXPECT_EQ(got, seen) << "argument " << i;
      }
    }
  }
}

// A tiny model of the command interpreter's reading of a batch file's command line: outside quotes the
// operators & | < > ^ ( ) act; the batch file's %1, %2, ... are the runs between blanks, tabs, commas,
// semicolons and equal signs outside quotes, quotes included.
struct TInterpreterView {
  bool operatorOutsideQuotes = false;
  Args params;
};

TInterpreterView InterpreterView(const std::string& line) {
  TInterpreterView view;
  bool quoted = false;
  std::optional<std::string> param;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    const bool delimiter = !quoted && std::string_view(" \t,;=").find(c) != std::string_view::npos;
    if (!quoted && std::string_view("&|<>^()").find(c) != std::string_view::npos) view.operatorOutsideQuotes = true;
    if (delimiter) {
      if (param) view.params.push_back(*param);
      param.reset();
    } else {
      param = param.value_or("") + c;
    }
  }
  if (param) view.params.push_back(*param);
  return view;
}

TEST(QuoteForBatch, TheInterpreterActsOnNothingAndEachArgumentIsOneParameter) {
  const Args arguments = {
      "/URL=kaldo://open///?x&Z:\\evil.exe",  // a browser leaves & in a query as it is
      "a & echo INJECTED> out.txt & b",
      "x&calc.exe",
      "plain",
      "C:\\dir\\file.txt",
      "",
      "A=1",
      "x,y;z",
      "(sub)",
      "^caret|pipe<in>out",
      "!bang!",
      "tab\there",
      std::string("caf\xC3\xA9 ") + kHan,
  };
  std::optional<std::string> line = BuildBatchArgumentString(arguments);
  ASSERT_TRUE(line);
  const TInterpreterView view = InterpreterView(*line);
  EXPECT_FALSE(view.operatorOutsideQuotes) << *line;
  ASSERT_EQ(view.params.size(), arguments.size()) << *line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // %~n, the parameter without its quotes, is the argument.
    std::string param = view.params[i];
    if (param.size() >= 2 && param.front() == '"' && param.back() == '"') param = param.substr(1, param.size() - 2);
    EXPECT_EQ(param, arguments[i]);
  }
  // Arguments with nothing for the interpreter to read stay as they were.
  EXPECT_EQ(view.params[3], "plain");
  EXPECT_EQ(view.params[4], "C:\\dir\\file.txt");
}

TEST(QuoteForBatch, WhatTheInterpreterReadsEvenInQuotesIsRefused) {
  for (const std::string bad : {"100%", "%PATH%", "line\nbreak", "cr\rhere", "q\"uote", "bell\x07", "x\x1A"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(QuoteForBatch(bad));
    EXPECT_FALSE(BuildBatchArgumentString({"fine", bad}));
  }
}

TEST(IsBatchFileName, ExtensionInAnyCaseAndWhatWindowsDropsFromTheEnd) {
  struct Case {
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {"D:\\run\\Ledger2.cmd", true},   {"Ledger2.CMD", true},         {"x.Bat", true},
      {"x.bat.", true},                 {"x.cmd . .", true},           {"x.cmd   ", true},
      {"x.exe", false},                 {"x.cmdx", false},             {"x.bat.exe", false},
      {"cmd", false},                   {"", false},                   {"...", false},
      {"D:\\a.cmd\\x.exe", false},      {".bat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsBatchFileName(c.path), c.want);
  }
}

// The launch: a batch-file target gets its arguments quoted for the interpreter, or nothing is started;
// any other target gets the arguments for both kinds of reader, with the ANSI form traced.
class ForwardingLaunchTest : public testing::Test {
 protected:
  ForwardingLaunchTest() {
    p.StartupEnv["ProgramData"] = "C:\\ProgramData";
    p.Env = p.StartupEnv;
    p.Files[p.OwnExePath] = "MZ";
    p.BestFit = {{kQuote, "\""}, {kIdeoSpace, " "}};
  }
  void Target(const std::string& name) {
    p.Files["C:\\ProgramData\\KALDO\\KALDO.ini"] =
        "[INIT]\nKALDO.ini=C:\\cfg\\central.ini\n";
    p.Files["C:\\cfg\\central.ini"] = "[INIT]\nWorkPath=D:\\\n[Stub]\nMarrowgate.exe=" + name + "\n";
    p.Files["D:\\run\\" + name] = "@echo off";
  }
  int Run(const Args& args) {
    p.Arguments = {p.OwnExePath};
    p.Arguments.insert(p.Arguments.end(), args.begin(), args.end());
    p.CommandTokens = p.Arguments;
    return ProgramEntry(p, kSettings);
  }
  FakePlatform p;
};

TEST_F(ForwardingLaunchTest, BatchTargetGetsQuotedArguments) {
  Target("Ledger2.cmd");
  ASSERT_EQ(Run({"/URL=kaldo://open///?x&evil.exe", "plain"}), 0);
  ASSERT_EQ(p.Starts.size(), 1u);
  EXPECT_EQ(p.Starts[0].CommandLine, "\"D:\\run\\Ledger2.cmd\" \"/URL=kaldo://open///?x&evil.exe\" plain ");
}

TEST_F(ForwardingLaunchTest, BatchTargetWithAnArgumentItCannotTakeStartsNothing) {
  for (const std::string name : {"Ledger2.cmd", "Ledger2.BAT.", "%x%.cmd"}) {
    SCOPED_TRACE(name);
    p.Starts.clear();
    p.ErrorBoxes.clear();
    Target(name);
    const std::string argument = name[0] == '%' ? "fine" : "/URL=kaldo://open///%7B%7D";
    EXPECT_EQ(Run({argument}), 1);
    EXPECT_TRUE(p.Starts.empty());
    ASSERT_EQ(p.ErrorBoxes.size(), 1u);
    EXPECT_NE(p.ErrorBoxes[0].second.find("batch file"), std::string::npos) << p.ErrorBoxes[0].second;
  }
}

TEST_F(ForwardingLaunchTest, OtherTargetsGetArgumentsForBothReadersAndTheAnsiFormIsTraced) {
  Target("Ledger2.exe");
  const std::string split = std::string("x") + kQuote + " " + kQuote + "y";
  ASSERT_EQ(Run({"100%", "a b", split, std::string("x") + kIdeoSpace + "y"}), 0);
  ASSERT_EQ(p.Starts.size(), 1u);
  EXPECT_EQ(p.Starts[0].CommandLine,
            std::string("\"D:\\run\\Ledger2.exe\" 100% \"a b\" x y \"x") + kIdeoSpace + "y\" ");
  int traced = 0;
  for (const std::string& line : p.DebugLines)
    if (line.find("argument 3 passed in its ANSI form") != std::string::npos) ++traced;
  EXPECT_EQ(traced, 1);
}

}  // namespace
}  // namespace kaldo
