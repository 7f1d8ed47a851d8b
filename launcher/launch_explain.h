#pragma once
// Why a launcher starts what it starts: the plan of BuildLaunchPlan, worked out by the very same code with
// a recorder attached, and below each value the reads, files and macros that produced it. `stubctl
// explain` prints it.

#include <string>
#include <utility>
#include <vector>

#include "config/explain_tree.h"
#include "launcher/launch_plan.h"

namespace kaldo {

class TPlatform;

// The values of the plan as `stubctl resolve` names and shows them, in its order, as 8-bit text of the
// system's code page (the arguments travel as UTF-8); the last is "variable" as NAME=VALUE.
std::vector<std::pair<const char*, std::string>> PlanFields(TPlatform& platform, const TLaunchPlan& plan);

struct TPlanExplanation {
  TLaunchPlan Plan;   // complete when Error is empty
  std::string Error;  // the message of the exception that ended the plan, or empty
  // Kind Plan, text the stub path, value the target path once the plan is complete; one Field node per
  // value of PlanFields (launcher/plan_recorder.h says which when the plan failed), and "link variables"
  // and "assignments" after "config source" when the arguments ask for assignments.
  TExplainNode Tree;
};

// BuildLaunchPlan on request with a recorder. Exceptions of the configuration services do not escape: they
// end the plan and are reported in Error and in the tree.
TPlanExplanation ExplainLaunchPlan(TPlatform& platform, const TSettings& settings, const TLaunchRequest& request);

}  // namespace kaldo
