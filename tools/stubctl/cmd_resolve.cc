// stubctl resolve: the launch plan of a launcher, printed instead of executed.

#include <cstdio>

#include "data/json.h"
#include "launcher/launch_explain.h"
#include "launcher/launch_plan.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

TLaunchRequest PlanRequest(TPlatform& platform, const Args& args, size_t first) {
  TLaunchRequest request;
  request.StubPath = args[first];
  request.ExePath = MakeAbsolute(platform, args[first]);
  // The stub path names a file of the configuration; the arguments are what the launcher would forward.
  const Args forwarded = Utf8Arguments(platform, args);
  request.Arguments.assign(forwarded.begin() + static_cast<long>(first) + 1, forwarded.end());
  // The launcher's pre-pass walks its own path first, then its arguments; the plan applies it to this
  // process's environment as the launcher does to its own.
  request.PrepassTokens.push_back(request.ExePath);
  request.PrepassTokens.insert(request.PrepassTokens.end(), request.Arguments.begin(), request.Arguments.end());
  return request;
}

int Resolve(TPlatform& platform, const TSettings& settings, const Args& args) {
  size_t i = 0;
  bool json = false;
  if (i < args.size() && args[i] == "--json") {
    json = true;
    ++i;
  }
  if (i >= args.size()) return Fail(2, "usage: stubctl resolve [--json] STUBPATH [ARG ...]");

  const TLaunchPlan plan = BuildLaunchPlan(platform, settings, PlanRequest(platform, args, i));
  // The same fields as `stubctl explain`, so the two never show different plans.
  std::vector<std::pair<const char*, std::string>> fields = PlanFields(platform, plan);
  if (json) {
    fields.pop_back();  // the variable, which JSON gives as its name and value
    std::string out = "{";
    for (const auto& [name, value] : fields) {
      std::string key(name);
      for (char& c : key)
        if (c == ' ') c = '_';
      out += QuoteJsonString(key) + ":" + QuoteJsonString(platform.AnsiToUtf8(value)) + ",";
    }
    // Configuration text in UTF-8, as JSON must be.
    out += QuoteJsonString("variable_name") + ":" + QuoteJsonString(platform.AnsiToUtf8(plan.VariableName)) + ",";
    out += QuoteJsonString("variable_value") + ":" + QuoteJsonString(platform.AnsiToUtf8(plan.VariableValue)) + "}";
    std::printf("%s\n", out.c_str());
  } else {
    for (const auto& [name, value] : fields) PrintLine(std::string(name) + ": " + value);
  }
  return 0;
}

}  // namespace kaldo::stubctl
