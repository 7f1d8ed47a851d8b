#include "launcher/launch_explain.h"

#include <exception>
#include <map>

#include "launcher/launch_recorder.h"
#include "platform/platform.h"

namespace kaldo {

namespace {

// The reads and files of each step go below a "step" node whose tag is the step's number plus one.
class TPlanRecorder final : public TExplainRecorder, public ILaunchRecorder {
 public:
  IExpansionRecorder& Expansion() override { return *this; }
  // The steps and the check stand at the top, where nothing is hidden; they are kept whatever the reads
  // inside them used up.
  void StepBegin(TPlanStep step) override {
    Open("step", "", /*kept=*/true).Tag = static_cast<int>(step) + 1;
  }
  void StepEnd(const std::string& value) override { Close(value); }
  void TargetChecked(const std::string& path, bool exists, const std::string& stubName) override {
    Add("check",
        exists ? ClipText(path) + " is a file"
               : "no file " + ClipText(path) + ", so the stub's own name " + ClipText(stubName),
        std::nullopt, /*kept=*/true);
  }
};

const char* FieldOf(TPlanStep step) {
  switch (step) {
    case TPlanStep::ServerBase:
      return "server base";
    case TPlanStep::ConfigSource:
      return "config source";
    case TPlanStep::TargetName:
      return "target name";
    case TPlanStep::WorkFolder:
    case TPlanStep::StubFolder:
    case TPlanStep::TargetFolder:
      break;
  }
  return "target folder";
}

TExplainNode Field(const char* name, std::optional<std::string> value, std::vector<TExplainNode> children = {}) {
  TExplainNode node;
  node.Kind = "field";
  node.Text = name;
  node.Value = std::move(value);
  node.Children = std::move(children);
  return node;
}

TExplainNode NoteNode(std::string text) {
  TExplainNode node;
  node.Kind = "note";
  node.Text = std::move(text);
  return node;
}

// The nodes of a step as an administrator reads them. The launcher evaluates its lookups of the central
// configuration as the default of a key that the local file does not hold ([-] -); such a read shows as the
// template it evaluates, and a template that is one macro shows as that macro.
std::vector<TExplainNode> Present(TExplainNode step) {
  std::vector<TExplainNode> out;
  for (TExplainNode& node : step.Children) {
    if (node.Kind != "read" || node.KeyFound || step.Tag <= static_cast<int>(TPlanStep::ConfigSource) + 1) {
      out.push_back(std::move(node));
      continue;
    }
    if (node.Children.size() == 1 && node.Children[0].Kind == "macro" && node.Children[0].Text == node.DefaultText) {
      out.push_back(std::move(node.Children[0]));
      continue;
    }
    TExplainNode tpl;
    tpl.Kind = "template";
    tpl.Text = node.DefaultText;
    tpl.Value = std::move(node.Value);
    tpl.Children = std::move(node.Children);
    out.push_back(std::move(tpl));
  }
  return out;
}

// The read of the step's own template macro, when it took def as its default.
TExplainNode* TemplateReadWithDefault(std::vector<TExplainNode>& nodes, const std::string& def) {
  auto inMacro = [&](TExplainNode& macro) -> TExplainNode* {
    for (TExplainNode& read : macro.Children)
      if (read.Kind == "read" && read.DefaultUsed && read.DefaultText == def) return &read;
    return nullptr;
  };
  for (TExplainNode& node : nodes) {
    if (node.Kind == "macro") {
      if (TExplainNode* read = inMacro(node)) return read;
    } else if (node.Kind == "template") {
      for (TExplainNode& macro : node.Children)
        if (TExplainNode* read = macro.Kind == "macro" ? inMacro(macro) : nullptr) return read;
    }
  }
  return nullptr;
}

// A folder step whose key was missing took the folder of the step before as its default: that step's
// nodes go below the read that used it, so the chain reads from the value back to where it came from.
void Chain(std::vector<TExplainNode>& later, std::vector<TExplainNode> earlier, const std::string& earlierValue) {
  if (TExplainNode* read = TemplateReadWithDefault(later, earlierValue))
    for (TExplainNode& n : earlier) read->Children.push_back(std::move(n));
}

const TExplainNode* FindFile(const std::vector<TExplainNode>& nodes, const std::string& name) {
  for (const TExplainNode& node : nodes) {
    if (node.Kind == "file" && node.Text == name) return &node;
    if (const TExplainNode* found = FindFile(node.Children, name)) return found;
  }
  return nullptr;
}

}  // namespace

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
  TPlanRecorder recorder;
  try {
    result.Plan = BuildLaunchPlan(platform, settings, request, &recorder);
  } catch (const std::exception& e) {
    result.Error = e.what();
    recorder.Abort(result.Error);
  }
  const bool complete = result.Error.empty();
  const TLaunchPlan& plan = result.Plan;

  // What came before the first step is the loading of the local file; after the last, the check of the
  // target file.
  std::vector<TExplainNode> before, after;
  std::map<TPlanStep, TExplainNode> steps;
  for (TExplainNode& node : recorder.Root().Children) {
    if (node.Kind == "step")
      steps.emplace(static_cast<TPlanStep>(node.Tag - 1), std::move(node));
    else
      (steps.empty() ? before : after).push_back(std::move(node));
  }
  // A step's value as recorded (cut like every recorded text, so it compares with recorded texts), and its
  // nodes as shown, which can be taken once.
  auto recorded = [&](TPlanStep s) {
    auto it = steps.find(s);
    return it == steps.end() ? std::nullopt : it->second.Value;
  };
  auto take = [&](TPlanStep s) {
    auto it = steps.find(s);
    return it == steps.end() ? std::vector<TExplainNode>() : Present(std::move(it->second));
  };

  TExplainNode& tree = result.Tree;
  tree.Kind = "plan";
  tree.Text = request.StubPath;
  tree.Children.push_back(Field("local config", LocalConfigPath(platform), std::move(before)));

  if (const std::optional<std::string> base = recorded(TPlanStep::ServerBase)) {
    std::vector<TExplainNode> nodes = take(TPlanStep::ServerBase);
    if (!nodes.empty() && nodes.back().Value != *base) nodes.push_back(NoteNode("a / is added at the end"));
    tree.Children.push_back(Field("server base", complete ? plan.ServerBase : *base, std::move(nodes)));
  }
  if (const std::optional<std::string> source = recorded(TPlanStep::ConfigSource)) {
    std::vector<TExplainNode> nodes = take(TPlanStep::ConfigSource);
    // The source is loaded by the first lookup that names it; its line goes here too.
    const TExplainNode* load = nullptr;
    for (TPlanStep s : {TPlanStep::WorkFolder, TPlanStep::StubFolder, TPlanStep::TargetName, TPlanStep::TargetFolder})
      if (auto it = steps.find(s); !load && it != steps.end()) load = FindFile(it->second.Children, *source);
    if (load)
      nodes.push_back(*load);
    else if (source->empty())
      nodes.push_back(NoteNode("empty: the lookups below read the local configuration itself"));
    tree.Children.push_back(Field("config source", complete ? plan.ConfigSource : *source, std::move(nodes)));
  }

  if (!complete) {
    for (auto& [step, node] : steps)
      if (!node.Value) tree.Children.push_back(Field(FieldOf(step), std::nullopt, Present(std::move(node))));
  } else {
    tree.Value = plan.TargetPath;
    const std::optional<std::string> work = recorded(TPlanStep::WorkFolder);
    const std::optional<std::string> stub = recorded(TPlanStep::StubFolder);
    std::vector<TExplainNode> folder = take(TPlanStep::TargetFolder);
    std::vector<TExplainNode> stubFolder = take(TPlanStep::StubFolder);
    if (work) Chain(stubFolder, take(TPlanStep::WorkFolder), *work);
    if (stub) Chain(folder, std::move(stubFolder), *stub);
    tree.Children.push_back(Field("target folder", plan.TargetFolder, std::move(folder)));

    std::vector<TExplainNode> name = take(TPlanStep::TargetName);
    for (TExplainNode& n : after) name.push_back(std::move(n));
    tree.Children.push_back(Field("target name", plan.TargetName, std::move(name)));
    for (auto& [field, text] : PlanFields(platform, plan)) {
      const std::string f = field;
      if (f == "target path" || f == "arguments" || f == "variable") tree.Children.push_back(Field(field, text));
    }
  }
  if (recorder.Dropped())
    tree.Children.push_back(NoteNode(std::to_string(recorder.Dropped()) +
                                     " more steps of the expansion are not shown: an explanation keeps " +
                                     std::to_string(TExplainRecorder::kMaxNodes) + " lines and " +
                                     std::to_string(TExplainRecorder::kMaxDepth) + " levels"));
  return result;
}

}  // namespace kaldo
