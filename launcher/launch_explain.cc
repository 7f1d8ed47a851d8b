/*
 * Runs the real plan computation with a recorder attached, then takes the recorded tree whether or
 * not the plan succeeded. Only a finished plan has its values written into that tree, matched by
 * the labels of PlanFields. A label that differs from the recorded node's text adds a second node
 * instead of filling the first.
 */
#include "launcher/launch_explain.h"

#include <exception>

#include "launcher/plan_recorder.h"
#include "platform/platform.h"

namespace kaldo {

std::vector<std::pair<const char*, std::string>> PlanFields(TPlatform& platform, const TLaunchPlan& plan) {
  return {
      {"local config", plan.LocalConfig},
      {"server base", plan.ServerBase},
      {"config source", plan.ConfigSource},
      {"target folder", plan.TargetFolder},
      {"target name", plan.TargetName},
      {"target path", plan.TargetPath},
      {"arguments", platform.Utf8ToAnsi(plan.ArgumentString)},
      {"variable", plan.VariableName + "=" + plan.VariableValue},
  };
}

TPlanExplanation ExplainLaunchPlan(TPlatform& platform, const TSettings& settings, const TLaunchRequest& request) {
  TPlanExplanation result;
  TPlanRecorder recorder(platform, request.StubPath, LocalConfigPath(platform));
  try {
    // When this throws, nothing is assigned, so Plan keeps its empty defaults.
    result.Plan = BuildLaunchPlan(platform, settings, request, &recorder);
  } catch (const std::exception& e) {
    result.Error = e.what();
    recorder.Abort(result.Error);
  }
  // Comes after Abort, which still needs the recorder's own tree.
  TExplainNode& tree = result.Tree = std::move(recorder.Root());
  if (result.Error.empty()) {
    tree.Value = result.Plan.TargetPath;
    // The fields show the plan's values whole (the recorder cuts every text), and the target name as the
    // check left it; the fields that no step works out follow.
    for (auto& [name, value] : PlanFields(platform, result.Plan)) {
      TExplainNode* field = nullptr;
      for (TExplainNode& node : tree.Children)
        if (node.Kind == TExplainKind::Field && node.Text == name) field = &node;
      // Appending can move the siblings, so the pointer is looked up afresh for each field.
      if (!field) {
        field = &tree.Children.emplace_back();
        field->Kind = TExplainKind::Field;
        field->Text = name;
      }
      // If the mapped Gone.exe is missing, "target name" ends as the stub name, Marrowgate.exe.
      field->Value = std::move(value);
    }
  }
  // Applies to failed plans too.
  if (recorder.Dropped()) {
    TExplainNode& note = tree.Children.emplace_back();
    note.Kind = TExplainKind::Note;
    note.Text = std::to_string(recorder.Dropped()) +
                " more steps of the expansion are not shown: an explanation keeps " +
                std::to_string(TExplainRecorder::kMaxNodes) + " lines and " +
                std::to_string(TExplainRecorder::kMaxDepth) + " levels";
  }
  return result;
}

}  // namespace kaldo
