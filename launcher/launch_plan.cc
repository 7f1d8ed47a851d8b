#include "launcher/launch_plan.h"

#include "config/web_ini_file.h"
#include "platform/platform.h"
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

std::string Evaluate(TWebIniFile& ini, const char* format, const std::vector<std::string>& values) {
  return ini.ReadString("-", "-", FormatText(format, values));
}

}  // namespace

std::string QuoteArgument(const std::string& argument) {
  // The suite's programs split their command line with the run-time splitter of their platform, which
  // separates at every code from 1 to 32 outside quotes; so does this launcher. Quotes around such an
  // argument keep it whole there and in every other common convention, and an empty argument needs them
  // to exist at all. Double quotes and backslashes inside are passed on as they are: conventions differ
  // on them, and the programs must go on receiving exactly what they received before.
  bool quote = argument.empty();
  for (char c : argument) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 1 && code <= 32) quote = true;
  }
  return quote ? "\"" + argument + "\"" : argument;
}

std::string BuildArgumentString(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& a : arguments) out += QuoteArgument(a) + " ";
  return out;
}

TLaunchPlan BuildLaunchPlan(TPlatform& platform, const TLaunchRequest& request) {
  TLaunchPlan plan;
  plan.LocalConfig = PathJoin(MachineDataFolder(platform), "KALDO\\KALDO.ini");
  const std::string stubName = StubFileName(request.StubPath);
  {
    // The root holds every file that the lookups load; it is released before anything is started.
    TWebIniFile root(platform, request.ExePath, plan.LocalConfig);
    plan.ServerBase = SlashEnding(root.ReadString(
        "INIT", "KaldoServer", "http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/"));
    plan.ConfigSource = root.ReadString("INIT", "KALDO.ini", PathJoin(plan.ServerBase, "/client/KALDO.ini"));
    const std::string& source = plan.ConfigSource;
    plan.TargetFolder = Evaluate(root, kWorkPathTemplate, {source});
    plan.TargetFolder = Evaluate(root, kStubPathTemplate, {source, plan.TargetFolder});
    plan.TargetName = Evaluate(root, kTargetNameTemplate, {source, stubName, stubName});
    plan.TargetFolder = Evaluate(root, kTargetPathTemplate, {source, plan.TargetName, plan.TargetFolder});
    if (!platform.FileExists(PathJoin(plan.TargetFolder, plan.TargetName))) plan.TargetName = stubName;
  }
  plan.VariableName = "stub." + plan.TargetName;
  plan.VariableValue = request.ExePath;
  plan.Arguments = request.Arguments;
  plan.ArgumentString = BuildArgumentString(request.Arguments);
  plan.TargetPath = PathJoin(plan.TargetFolder, plan.TargetName);
  plan.CommandLine = "\"" + plan.TargetPath + "\" " + plan.ArgumentString;
  return plan;
}

}  // namespace kaldo
