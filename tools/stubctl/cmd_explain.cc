// stubctl explain: the plan of `stubctl resolve`, and below each value the files, keys and macros it came
// from, to answer "why does this stub start that program?".

#include <cstdio>

#include "launcher/launch_explain.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/explain_json.h"
#include "tools/stubctl/explain_text.h"

namespace kaldo::stubctl {

int Explain(TPlatform& platform, const TSettings& settings, const Args& args) {
  size_t i = 0;
  bool json = false;
  if (i < args.size() && args[i] == "--json") {
    json = true;
    ++i;
  }
  if (i >= args.size()) return Fail(2, "usage: stubctl explain [--json] STUBPATH [ARG ...]");

  const TPlanExplanation explanation = ExplainLaunchPlan(platform, settings, PlanRequest(platform, args, i));
  const std::string out = json ? ExplainJson(explanation.Tree, platform) + "\n" : ExplainText(explanation.Tree);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return Fail(1, "cannot write the output");
  // What was worked out before the failure is shown; the failure itself ends the command as for resolve.
  return explanation.Error.empty() ? 0 : Fail(1, explanation.Error);
}

}  // namespace kaldo::stubctl
