// stubctl resolve: the launch plan of a launcher, printed instead of executed.

#include <cstdio>

#include "data/json.h"
#include "launcher/launch_plan.h"
#include "launcher/prepass.h"
#include "platform/platform.h"
#include "support/path.h"
#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

int Resolve(TPlatform& platform, const Args& args) {
  size_t i = 0;
  bool json = false;
  if (i < args.size() && args[i] == "--json") {
    json = true;
    ++i;
  }
  if (i >= args.size()) return Fail(2, "usage: stubctl resolve [--json] STUBPATH [ARG ...]");

  TLaunchRequest request;
  request.StubPath = args[i];
  request.ExePath = MakeAbsolute(platform, args[i]);
  // The stub path names a file of the configuration; the arguments are what the launcher would forward.
  const Args forwarded = Utf8Arguments(platform, args);
  request.Arguments.assign(forwarded.begin() + static_cast<long>(i) + 1, forwarded.end());
  // The launcher applies its pre-pass before it reads any configuration; so does the plan shown here.
  std::vector<std::string> tokens{request.ExePath};
  tokens.insert(tokens.end(), request.Arguments.begin(), request.Arguments.end());
  RunCommandLinePrepass(platform, tokens);

  const TLaunchPlan plan = BuildLaunchPlan(platform, request);
  const std::pair<const char*, std::string> fields[] = {
      {"local config", plan.LocalConfig},
      {"server base", plan.ServerBase},
      {"config source", plan.ConfigSource},
      {"target folder", plan.TargetFolder},
      {"target name", plan.TargetName},
      {"target path", plan.TargetPath},
      {"arguments", platform.Utf8ToAnsi(plan.ArgumentString)},
  };
  if (json) {
    std::string out = "{";
    for (const auto& [name, value] : fields) {
      std::string key(name);
      for (char& c : key)
        if (c == ' ') c = '_';
      out += QuoteJsonString(key) + ":" + QuoteJsonString(value) + ",";
    }
    out += QuoteJsonString("variable_name") + ":" + QuoteJsonString(plan.VariableName) + ",";
    out += QuoteJsonString("variable_value") + ":" + QuoteJsonString(plan.VariableValue) + "}";
    std::printf("%s\n", out.c_str());
  } else {
    for (const auto& [name, value] : fields) std::printf("%s: %s\n", name, value.c_str());
    std::printf("variable: %s=%s\n", plan.VariableName.c_str(), plan.VariableValue.c_str());
  }
  return 0;
}

}  // namespace kaldo::stubctl
