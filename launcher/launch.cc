#include "launcher/launch.h"

#include <charconv>
#include <exception>

#include "launcher/stub_mark.h"
#include "platform/platform.h"
#include "support/exceptions.h"
#include "support/path.h"
#include "support/system_texts.h"
#include "support/text.h"

namespace kaldo {

namespace {

struct TStartErrorEntry {
  uint32_t Code;
  const char* Text;
};

// Codes 26 to 32 take these texts rather than the system's own texts for those codes.
const TStartErrorEntry kStartErrors[] = {
    {2, " The specified file was not found."},
    {3, " The specified path was not found."},
    {5, " The operating system denied access to the specified file."},
    {8, " There was not enough memory to complete the operation."},
    {26, " A sharing violation occurred."},
    {27, " The file name association is incomplete or invalid."},
    {28, " The DDE transaction could not be completed because the request timed out."},
    {29, " The DDE transaction failed."},
    {30, " The Dynamic Data Exchange (DDE) transaction could not be completed because other DDE transactions "
         "were being processed."},
    {31, " There is no application associated with the given file name extension. This error will also be "
         "returned if you attempt to print a file that is not printable."},
    {32, " The specified dynamic-link library (DLL) was not found."},
};

constexpr char kSelfLaunchText[] = " The configured program is this launcher itself.";
constexpr char kLoopText[] = " The configured program leads back to a launcher.";

// How many launchers in a row started this one, as inherited at start-up. Anything unreadable counts as 0.
int InheritedStubDepth(TPlatform& platform) {
  const std::string text = platform.GetStartupEnv(kStubDepthVariable).value_or("");
  int depth = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), depth);
  if (ec != std::errc() || end != text.data() + text.size() || depth < 0) return 0;
  return depth;
}

// The caption of the error box: the program's title, its file name without the extension.
std::string ApplicationTitle(TPlatform& platform) {
  std::string name = StubFileName(platform.GetOwnExePath());
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

std::string WithConfigCauses(const std::string& text, const std::vector<std::string>& causes) {
  // A system text may end with its own line end; the cause still goes on a line of its own.
  std::string message = text;
  if (message.empty() || message.back() != '\n') message += "\n";
  for (size_t i = 0; i < causes.size(); ++i) message += (i ? "\n" : "") + causes[i];
  return message;
}

std::string StartErrorText(TPlatform& platform, uint32_t code) {
  if (code == 11)
    return std::string(" The .exe file is invalid (non-Microsoft Win32") + texts::kRegisteredSign +
           " .exe or error in .exe image).";
  for (const TStartErrorEntry& e : kStartErrors)
    if (e.Code == code) return e.Text;
  return platform.SystemErrorText(code);
}

void ExecuteLaunchPlan(TPlatform& platform, const TLaunchPlan& plan) {
  // A failure to set the variables is not a reason to keep the program from starting.
  platform.SetEnv(plan.VariableName, plan.VariableValue);
  platform.DebugOutput(FormatText("run %s %s", {plan.TargetPath, platform.Utf8ToAnsi(plan.ArgumentString)}));

  // The existence check and the start look at the very same file, so a launcher whose mapping falls back
  // to its own name would start itself over and over.
  if (platform.IsSameFile(plan.TargetPath, plan.VariableValue)) throw Exception(kSelfLaunchText);
  // Only launchers that start launchers count. A program that restarts itself through its launcher gets no
  // count to hand on, so however often it does, its launcher starts at zero again.
  if (IsLauncherFile(platform, plan.TargetPath)) {
    const int depth = InheritedStubDepth(platform);
    if (depth + 1 >= kMaxStubDepth) throw Exception(kLoopText);
    platform.SetEnv(kStubDepthVariable, std::to_string(depth + 1));
  } else {
    platform.UnsetEnv(kStubDepthVariable);
  }

  const uint32_t error = platform.StartProcess(plan.TargetPath, plan.ArgumentString, plan.Arguments, plan.TargetFolder);
  if (error != 0) throw Exception(StartErrorText(platform, error));
}

void Launch(TPlatform& platform, const TSettings& settings, const std::string& stubPath) {
  const std::vector<std::string> all = platform.GetArgumentsUtf8();
  TLaunchRequest request;
  request.ExePath = platform.GetOwnExePath();
  request.StubPath = stubPath.empty() ? request.ExePath : stubPath;
  if (!all.empty()) request.Arguments.assign(all.begin() + 1, all.end());
  request.PrepassTokens = platform.GetCommandTokensUtf8();
  const TLaunchPlan plan = BuildLaunchPlan(platform, settings, request);
  try {
    ExecuteLaunchPlan(platform, plan);
  } catch (const Exception& e) {
    if (plan.ConfigCauses.empty()) throw;
    throw Exception(WithConfigCauses(e.what(), plan.ConfigCauses));
  }
}

int ProgramEntry(TPlatform& platform, const TSettings& settings) {
  try {
    Launch(platform, settings, "");
    return 0;
  } catch (const std::exception& e) {
    platform.ShowErrorBox(ApplicationTitle(platform), e.what());
    return 1;
  }
}

}  // namespace kaldo
