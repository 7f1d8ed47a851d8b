#include "launcher/launch_plan.h"

#include <algorithm>
#include <optional>

#include "config/fetch_words.h"
#include "config/load_session.h"
#include "config/settings.h"
#include "config/web_ini_file.h"
#include "launcher/forwarded_arguments.h"
#include "launcher/launch_recorder.h"
#include "launcher/saved_copy_settings.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "support/exceptions.h"
#include "support/path.h"
#include "support/text.h"

namespace kaldo {

namespace {

// The four lookups of the central configuration, each evaluated as a free-standing template so that the
// macros of the local file's language apply to them as to any stored value.
constexpr char kWorkPathTemplate[] = "{ini:%s,INIT,WorkPath}\\run";
constexpr char kStubPathTemplate[] = "{ini:%s,Stub,Path|%s}";
constexpr char kTargetNameTemplate[] = "{ini:%s,Stub,%s|%s}";
constexpr char kTargetPathTemplate[] = "{ini:%s,Stub,Path.%s|%s}";

// A step of the plan: what compute gives, reported to the recorder as the value of step.
template <typename Compute>
std::string Step(ILaunchRecorder* recorder, TPlanStep step, Compute compute) {
  if (recorder) recorder->StepBegin(step);
  std::string value = compute();
  if (recorder) recorder->StepEnd(value);
  return value;
}

std::string Evaluate(TWebIniFile& ini, ILaunchRecorder* recorder, TPlanStep step, const char* format,
                     const std::vector<std::string>& values) {
  return Step(recorder, step, [&] { return ini.ReadString("-", "-", FormatText(format, values)); });
}

// The cause lines of the session's fetches, each address once.
std::vector<std::string> ConfigCauseLines(const TLoadSession& session) {
  std::vector<std::string> lines;
  for (const TFetchRecord& fetch : session.Fetches) {
    const std::string line = FetchCauseLine(fetch);
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  return lines;
}

// The command interpreter that runs a batch file acts on % even inside quotes, so such a path or argument
// cannot reach the batch file as it is; nothing is started rather than something else.
constexpr char kBatchPathRefused[] =
    " The configured program is a batch file whose path holds %, which the command interpreter would expand.";
constexpr char kBatchArgumentRefused[] =
    " The configured program is a batch file, and an argument holds a character that the command interpreter "
    "would act on (%, a double quote, a line break or another control character).";

// The arguments as the target's command line carries them: for a batch file, quoted for the command
// interpreter; for any other program, so that readers of the wide and of the ANSI form split them alike.
std::string ForwardedArgumentString(TPlatform& platform, const std::string& targetPath,
                                    const std::vector<std::string>& arguments) {
  if (IsBatchFileName(targetPath)) {
    if (targetPath.find('%') != std::string::npos) throw Exception(kBatchPathRefused);
    std::optional<std::string> line = BuildBatchArgumentString(arguments);
    if (!line) throw Exception(kBatchArgumentRefused);
    return *line;
  }
  std::vector<size_t> ansiForms;
  std::string line = BuildArgumentStringForBothViews(
      arguments, [&](const std::string& text) { return platform.AnsiView(text); }, ansiForms);
  for (size_t i : ansiForms)
    platform.DebugOutput(FormatText("argument %s passed in its ANSI form: %s",
                                    {std::to_string(i + 1), platform.Utf8ToAnsi(arguments[i])}));
  return line;
}

}  // namespace

std::string QuoteArgument(const std::string& argument) {
  // The suite's programs split their command line with the run-time splitter of their platform, which
  // separates at every code from 1 to 32 outside quotes; so does this launcher. Quotes around such an
  // argument keep it whole there and in every other common convention, and an empty argument needs them
  // to exist at all. Double quotes and backslashes inside are passed on as they are: conventions differ
  // on them, and the programs must go on receiving exactly what they received before.
  bool quote = argument.empty();
  for (char c : argument)
    if (IsControlOrSpaceExceptNul(c)) quote = true;
  return quote ? "\"" + argument + "\"" : argument;
}

std::string BuildArgumentString(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& a : arguments) out += QuoteArgument(a) + " ";
  return out;
}

TUrlVariablePolicy ReadUrlVariablePolicy(TWebIniFile& root, const std::string& source) {
  TWebIniFile& central = source.empty() ? root : root.FindIniFile(source);
  // Present but empty is a list that allows nothing, not the absence of a list.
  if (!central.FindValue("URL", "Variables")) return TUrlVariablePolicy();
  return TUrlVariablePolicy(central.ReadString("URL", "Variables", ""));
}

std::string LocalConfigPath(TPlatform& platform) {
  return PathJoin(MachineDataFolder(platform), "KALDO\\KALDO.ini");
}

TLaunchPlan BuildLaunchPlan(TPlatform& platform, const TSettings& settings, const TLaunchRequest& request,
                            ILaunchRecorder* recorder) {
  TLaunchPlan plan;
  plan.LocalConfig = LocalConfigPath(platform);
  const std::string stubName = StubFileName(request.StubPath);
  TPrepassResult prepass = ComputePrepass(request.PrepassTokens, settings.UserFormat());
  // What comes before the first payload assignment is made now, the rest once the policy is known: each
  // assignment once, in order.
  const size_t awaitingPolicy = prepass.FirstAwaitingPolicy();
  SetPrepassAssignments(platform, prepass, 0, awaitingPolicy);
  {
    // The root holds every file that the lookups load; it is released before anything is started.
    TWebIniFile root(platform, settings, request.ExePath, plan.LocalConfig,
                     recorder ? &recorder->Expansion() : nullptr);
    // Before anything is fetched: saved copies and their time limit apply to every fetch of the launch.
    ApplySavedCopySettings(root, root.Session());
    plan.ServerBase = Step(recorder, TPlanStep::ServerBase, [&] {
      return SlashEnding(
          root.ReadString("INIT", "KaldoServer", "http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/"));
    });
    plan.ConfigSource = Step(recorder, TPlanStep::ConfigSource, [&] {
      return root.ReadString("INIT", "KALDO.ini", PathJoin(plan.ServerBase, "/client/KALDO.ini"));
    });
    const std::string& source = plan.ConfigSource;
    // Which configuration is read cannot depend on a payload, since the configuration decides what a
    // payload may set. Launches without payload assignments do not look for the policy at all.
    if (awaitingPolicy < prepass.Assignments.size()) {
      if (recorder) recorder->StepBegin(TPlanStep::LinkVariables);
      ApplyUrlPolicy(prepass, ReadUrlVariablePolicy(root, source));
      if (recorder) recorder->StepEnd(std::string());
      SetPrepassAssignments(platform, prepass, awaitingPolicy, prepass.Assignments.size());
    }
    if (recorder && !prepass.Assignments.empty()) recorder->AssignmentsDone(prepass.Assignments);
    plan.TargetFolder = Evaluate(root, recorder, TPlanStep::WorkFolder, kWorkPathTemplate, {source});
    plan.TargetFolder =
        Evaluate(root, recorder, TPlanStep::StubFolder, kStubPathTemplate, {source, plan.TargetFolder});
    plan.TargetName =
        Evaluate(root, recorder, TPlanStep::TargetName, kTargetNameTemplate, {source, stubName, stubName});
    plan.TargetFolder = Evaluate(root, recorder, TPlanStep::TargetFolder, kTargetPathTemplate,
                                 {source, plan.TargetName, plan.TargetFolder});
    const std::string mapped = PathJoin(plan.TargetFolder, plan.TargetName);
    const bool exists = platform.FileExists(mapped);
    if (recorder) recorder->TargetChecked(mapped, exists, stubName);
    if (!exists) plan.TargetName = stubName;
    plan.ConfigCauses = ConfigCauseLines(root.Session());
  }
  plan.VariableName = "stub." + plan.TargetName;
  plan.VariableValue = request.ExePath;
  plan.Assignments = std::move(prepass.Assignments);
  plan.Arguments = request.Arguments;
  plan.TargetPath = PathJoin(plan.TargetFolder, plan.TargetName);
  plan.ArgumentString = ForwardedArgumentString(platform, plan.TargetPath, request.Arguments);
  plan.CommandLine = "\"" + plan.TargetPath + "\" " + plan.ArgumentString;
  return plan;
}

}  // namespace kaldo
