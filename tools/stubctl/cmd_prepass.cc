// stubctl prepass: the variables that /SET and /URL= arguments would set, and the ones a launcher would
// skip and why, without setting anything.

#include <exception>

#include "config/settings.h"
#include "config/web_ini_file.h"
#include "launcher/launch_plan.h"
#include "launcher/prepass.h"
#include "platform/platform.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

int Prepass(TPlatform& platform, const TSettings& settings, const Args& args) {
  static const char kUsage[] = "usage: stubctl prepass [--ini FILE] ARG ...";
  size_t i = 0;
  std::string ini;
  bool haveIni = false;
  if (i < args.size() && args[i] == "--ini") {
    if (i + 1 >= args.size()) return Fail(2, kUsage);
    ini = args[i + 1];
    haveIni = true;
    i += 2;
  }
  if (i < args.size() && args[i] == "--") ++i;
  if (i >= args.size()) return Fail(2, kUsage);

  // The launcher's own path is the first token of its walk; it passes through the handler like the rest,
  // so a placeholder stands in for it here. The tokens, and so the assignments, are UTF-8.
  std::vector<std::string> tokens{"stub"};
  const Args utf8 = Utf8Arguments(platform, args);
  tokens.insert(tokens.end(), utf8.begin() + static_cast<long>(i), utf8.end());
  TPrepassResult result = ComputePrepass(tokens, settings.UserFormat());
  // Without a configuration, the built-in refusal list: what a launcher does when its central configuration
  // has no [URL] Variables.
  TUrlVariablePolicy policy;
  if (haveIni && result.NeedsUrlPolicy()) {
    try {
      TWebIniFile root(platform, settings, platform.GetOwnExePath(), ini);
      policy = ReadUrlVariablePolicy(root, "");
    } catch (const std::exception& e) {
      return Fail(1, e.what());
    }
  }
  ApplyUrlPolicy(result, policy);
  for (const TAssignment& a : result.Assignments) {
    const std::string name = platform.Utf8ToAnsi(a.Name);
    if (a.Skip == TSkipRule::None)
      PrintLine(name + "=" + platform.Utf8ToAnsi(a.Value));
    else
      PrintLine("skipped " + name + " (" + SkipRuleText(a.Skip) + ")");
  }
  return 0;
}

}  // namespace kaldo::stubctl
