#pragma once
// The recorder of `stubctl explain`: it hears each step of BuildLaunchPlan and files every read, file and
// macro under the field of the plan that the step works out, as it happens, so the tree it leaves is the
// explanation itself.
//
// The shape, for an administrator who reads from a value back to where it came from:
// - one field per value, in the order `stubctl resolve` shows them, "link variables" and "assignments"
//   after "config source" when the arguments ask for assignments;
// - a lookup of the central configuration is evaluated as a template; it shows as that template, or as its
//   one macro when it is nothing else;
// - the two earlier folder steps (WorkFolder, StubFolder) are held aside; each goes below the read of the
//   next folder step that took its value as the default, so the folder's chain runs down to the work root;
// - the line of the central file's first use after "config source" stands under "config source".

#include <optional>
#include <string>
#include <vector>

#include "config/explain_tree.h"
#include "launcher/launch_recorder.h"

namespace kaldo {

class TPlatform;

class TPlanRecorder final : public TExplainRecorder, public ILaunchRecorder {
 public:
  // Root(): kind Plan with text stubPath; its first field, "local config" with value localConfig, holds
  // what is recorded before the first step. platform converts the assignments (UTF-8) to configuration text.
  TPlanRecorder(TPlatform& platform, const std::string& stubPath, const std::string& localConfig);

  // After an exception ended the plan: the error stands in the field being worked out, and of the target's
  // fields only that one is left (their values are final only with the whole plan). An error after the last
  // step stands nowhere in the tree.
  void Abort(const std::string& message);

  IExpansionRecorder& Expansion() override { return *this; }
  void StepBegin(TPlanStep step) override;
  void StepEnd(const std::string& value) override;
  void AssignmentsDone(const std::vector<TAssignment>& assignments) override;
  void TargetChecked(const std::string& path, bool exists, const std::string& stubName) override;

  void ReadBegin(const std::string& file, const std::string& section, const std::string& key,
                 const std::string* stored, const std::string& def) override;
  void ReadEnd(const std::string& result) override;
  void FileLoaded(const std::string& name, bool isAddress, bool isFile, const std::string* bytes,
                  const TFetchRecord* fetch) override;
  void FileReused(const std::string& name, bool isCurrentFile) override;

 private:
  struct TPlanRead {
    bool StepTop = false;          // the step's own read, directly in its field
    TExplainNode* Node = nullptr;  // its node while it is open, or nullptr when it is not kept
  };

  // The node of a top-level field appended to the plan, at before (an index of Root().Children) or last.
  TExplainNode& AddField(const char* name, std::optional<size_t> before = std::nullopt);
  // A file line of the central file, the first after its step, goes under "config source".
  void FileLine();

  TPlatform& FPlatform;
  std::optional<TPlanStep> FStep;  // the step being worked out
  bool FInLocalConfig = true;      // before the first step
  TExplainNode* FField = nullptr;  // the node that the step's events go below
  TExplainNode FWorkFolder;        // the steps held aside until a read takes their value as its default
  TExplainNode FStubFolder;
  TExplainNode* FEarlier = nullptr;   // the held step whose value the current step's read may take
  TExplainNode* FTemplate = nullptr;  // the step's own read while it is open, when it shows as its template
  std::vector<TPlanRead> FReads;
  std::optional<std::string> FLinkList;  // what [URL] Variables gave, when the link policy read it

  std::string FSource;        // the central file's name, as the file lines show it
  bool FWatchSource = false;  // its line is not under "config source" yet
  size_t FSourceField = 0;
  std::optional<size_t> FTargetName;  // the index of the field "target name"
  std::optional<size_t> FFirstTargetField;  // from here on, Root().Children are the target's fields
};

}  // namespace kaldo
