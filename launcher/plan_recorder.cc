#include "launcher/plan_recorder.h"

#include <cstddef>
#include <utility>

#include "launcher/prepass.h"
#include "platform/platform.h"

namespace kaldo {

namespace {

const char* FieldOf(TPlanStep step) {
  switch (step) {
    case TPlanStep::ServerBase:
      return "server base";
    case TPlanStep::ConfigSource:
      return "config source";
    case TPlanStep::LinkVariables:
      return "link variables";
    case TPlanStep::TargetName:
      return "target name";
    case TPlanStep::WorkFolder:
    case TPlanStep::StubFolder:
    case TPlanStep::TargetFolder:
      break;
  }
  return "target folder";
}

// The steps that look up the central configuration, each through a template read as the default of a key
// that the local file does not hold.
bool IsLookup(TPlanStep step) { return step >= TPlanStep::WorkFolder; }

TExplainNode Node(TExplainKind kind, std::string text) {
  TExplainNode node;
  node.Kind = kind;
  node.Text = std::move(text);
  return node;
}

// A template that is one macro and nothing else shows as that macro.
void ShowTemplate(TExplainNode& node) {
  if (node.Kind != TExplainKind::Template || node.Children.size() != 1) return;
  if (node.Children[0].Kind != TExplainKind::Macro || node.Children[0].Text != node.Text) return;
  TExplainNode macro = std::move(node.Children[0]);
  node = std::move(macro);
}

}  // namespace

TPlanRecorder::TPlanRecorder(TPlatform& platform, const std::string& stubPath, const std::string& localConfig)
    : FPlatform(platform) {
  Root().Kind = TExplainKind::Plan;
  Root().Text = stubPath;
  TExplainNode& local = AddField("local config");
  local.Value = localConfig;
  // The loading of the local file and its first reads belong to it. It is their top rather than a node
  // opened around them, so that they are kept as deep down as any top-level read.
  SetTop(local);
  FWorkFolder = Node(TExplainKind::Field, FieldOf(TPlanStep::WorkFolder));
  FStubFolder = FWorkFolder;
}

TExplainNode& TPlanRecorder::AddField(const char* name, std::optional<size_t> before) {
  std::vector<TExplainNode>& fields = Root().Children;
  if (!before || *before > fields.size()) before = fields.size();
  return *fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(*before), Node(TExplainKind::Field, name));
}

void TPlanRecorder::StepBegin(TPlanStep step) {
  if (FInLocalConfig) {
    SetTop(Root());
    FInLocalConfig = false;
  }
  FStep = step;
  FEarlier = nullptr;
  switch (step) {
    case TPlanStep::WorkFolder:
      FField = &FWorkFolder;
      break;
    case TPlanStep::StubFolder:
      FField = &FStubFolder;
      FEarlier = &FWorkFolder;
      break;
    case TPlanStep::TargetFolder:
      // Shown before the name, although worked out after it: resolve shows the folder first.
      FField = &AddField(FieldOf(step), FTargetName);
      FFirstTargetField = FTargetName;
      if (FTargetName) ++*FTargetName;
      FEarlier = &FStubFolder;
      break;
    case TPlanStep::TargetName:
      FTargetName = Root().Children.size();
      FFirstTargetField = FTargetName;
      FField = &AddField(FieldOf(step));
      break;
    default:
      FField = &AddField(FieldOf(step));
      break;
  }
  // Steps stand at the top, where nothing is hidden; they are kept whatever the reads inside them used up.
  Enter(*FField, /*counted=*/true);
}

void TPlanRecorder::StepEnd(const std::string& value) {
  if (!FStep || !FField) return;
  TExplainNode& field = *FField;
  std::optional<std::string> shown = value;
  switch (*FStep) {
    case TPlanStep::ServerBase:
      if (!field.Children.empty() && field.Children.back().Value != ClipText(value))
        field.Children.push_back(Node(TExplainKind::Note, "a / is added at the end"));
      break;
    case TPlanStep::ConfigSource:
      if (value.empty()) {
        field.Children.push_back(
            Node(TExplainKind::Note, "empty: the lookups below read the local configuration itself"));
      } else {
        // The source is loaded by the first use that names it; its line goes here too.
        FSource = ClipText(value);
        FWatchSource = true;
        FSourceField = static_cast<size_t>(FField - Root().Children.data());
      }
      break;
    case TPlanStep::LinkVariables:
      // The policy is the list that the read gave; without the key there was no read.
      shown = FLinkList;
      if (!FLinkList)
        Add(TExplainKind::Note, "no [URL] Variables: the built-in refusal list applies", std::nullopt, /*kept=*/true);
      break;
    default:
      break;
  }
  Close(shown);
  FStep.reset();
  FField = nullptr;
  FEarlier = nullptr;
}

void TPlanRecorder::AssignmentsDone(const std::vector<TAssignment>& assignments) {
  Enter(AddField("assignments"), /*counted=*/true);
  for (const TAssignment& a : assignments) {
    // Configuration text, as every text of the tree: the pre-pass works in UTF-8.
    std::string text = ClipText(FPlatform.Utf8ToAnsi(a.Name) + "=" + FPlatform.Utf8ToAnsi(a.Value));
    if (a.Skip == TSkipRule::None)
      Add(TExplainKind::Assignment, std::move(text));
    else
      Add(TExplainKind::Skipped, std::move(text), SkipRuleText(a.Skip));
  }
  Close(std::nullopt);
}

void TPlanRecorder::TargetChecked(const std::string& path, bool exists, const std::string& stubName) {
  TExplainNode check = Node(TExplainKind::Check, exists ? ClipText(path) + " is a file"
                                                        : "no file " + ClipText(path) + ", so the stub's own name " +
                                                              ClipText(stubName));
  (FTargetName ? Root().Children[*FTargetName] : Root()).Children.push_back(std::move(check));
}

void TPlanRecorder::ReadBegin(const std::string& file, const std::string& section, const std::string& key,
                              const std::string* stored, const std::string& def) {
  const bool stepTop = FField && OpenAbove(0) == FField;
  TExplainRecorder::ReadBegin(file, section, key, stored, def);
  TExplainNode* node = LastKept();
  // The launcher evaluates its lookups as the default of a key that the local file does not hold ([-] -);
  // such a read shows as the template it evaluates.
  if (stepTop && node && !stored && IsLookup(*FStep)) {
    node->Kind = TExplainKind::Template;
    node->Text = ClipText(def);
    FTemplate = node;
  }
  FReads.push_back({stepTop, node});
}

void TPlanRecorder::ReadEnd(const std::string& result) {
  if (FReads.empty()) return TExplainRecorder::ReadEnd(result);
  const TPlanRead read = FReads.back();
  FReads.pop_back();
  // A read of the template's own macro that took the earlier folder as its default: the earlier step's
  // chain goes below it, so the folder reads from its value back to the work root.
  if (FEarlier && FTemplate && read.Node && OpenAbove(2) == FTemplate && OpenAbove(1)->Kind == TExplainKind::Macro &&
      CurrentRead().DefaultUsed && FEarlier->Value && CurrentRead().Default == *FEarlier->Value) {
    for (TExplainNode& n : FEarlier->Children) read.Node->Children.push_back(std::move(n));
    FEarlier->Children.clear();
    FEarlier = nullptr;
  }
  TExplainRecorder::ReadEnd(result);
  if (!read.StepTop) return;
  if (FStep == TPlanStep::LinkVariables) FLinkList = result;
  if (read.Node && read.Node == FTemplate) {
    read.Node->ValueInText = false;  // a template's value is never its text
    ShowTemplate(*read.Node);
    FTemplate = nullptr;
  }
}

void TPlanRecorder::FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes,
                               const TFetchRecord* fetch) {
  TExplainRecorder::FileLoaded(name, isAddress, isFile, bytes, fetch);
  FileLine();
}

void TPlanRecorder::FileReused(const std::string& name, bool isCurrentFile) {
  TExplainRecorder::FileReused(name, isCurrentFile);
  FileLine();
}

void TPlanRecorder::FileLine() {
  TExplainNode* line = LastKept();
  if (!FWatchSource || !FStep || !line || line->Text != FSource) return;
  FWatchSource = false;
  std::vector<TExplainNode>& source = Root().Children[FSourceField].Children;
  if (FStep != TPlanStep::LinkVariables) {
    // A lookup keeps the line too: its chain reads from the value back to the file.
    source.push_back(*line);
    return;
  }
  // The link policy's read is no value's chain: the line only moves, so the load shows once.
  source.push_back(std::move(*line));
  Innermost().Children.pop_back();
}

void TPlanRecorder::Abort(const std::string& message) {
  // After the last step the error belongs to no field; it is the plan's, which stubctl reports.
  if (FInLocalConfig || FStep) TExplainRecorder::Abort(message);
  FReads.clear();
  if (FInLocalConfig) SetTop(Root());
  FInLocalConfig = false;
  if (FStep && IsLookup(*FStep) && FField && !FField->Children.empty()) ShowTemplate(FField->Children.back());
  // A folder step held aside shows as the folder it was working out.
  if (FField == &FWorkFolder || FField == &FStubFolder) Root().Children.push_back(std::move(*FField));
  // The target's fields that were worked out before the failure are not final: the check may still change
  // the name.
  if (FFirstTargetField) {
    std::vector<TExplainNode>& fields = Root().Children;
    for (size_t i = fields.size(); i-- > *FFirstTargetField;)
      if (fields[i].Value) fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
  }
  FStep.reset();
  FField = nullptr;
  FEarlier = nullptr;
  FTemplate = nullptr;
}

}  // namespace kaldo
