#pragma once
// An observer of BuildLaunchPlan: `stubctl explain` learns from it which value of the plan each read
// belongs to. The launch passes none and pays one null test per hook.

#include <string>
#include <vector>

namespace kaldo {

class IExpansionRecorder;
struct TAssignment;

// The values that BuildLaunchPlan works out, in the order it works them out.
enum class TPlanStep {
  ServerBase,     // [INIT] KaldoServer of the local file, with a slash at the end
  ConfigSource,   // [INIT] KALDO.ini of the local file
  LinkVariables,  // the central [URL] Variables, read only when a payload asks for assignments
  WorkFolder,     // the central [INIT] WorkPath followed by \run
  StubFolder,     // the central [Stub] Path, defaulting to WorkFolder
  TargetName,     // the central [Stub] <stub file name>, defaulting to that name
  TargetFolder,   // the central [Stub] Path.<target name>, defaulting to StubFolder
};

class ILaunchRecorder {
 public:
  virtual ~ILaunchRecorder() = default;
  // Observes the reads of the plan's configuration files; lives as long as this recorder.
  virtual IExpansionRecorder& Expansion() = 0;
  // Everything recorded between the two belongs to the step; an exception leaves the step without its end.
  // value: what the step gave; LinkVariables gives a policy, not a text, and ends with the empty text.
  virtual void StepBegin(TPlanStep step) = 0;
  virtual void StepEnd(const std::string& value) = 0;
  // What the pre-pass did, once every assignment is made or refused: each one asked for, in order. Only
  // when the arguments ask for assignments.
  virtual void AssignmentsDone(const std::vector<TAssignment>& assignments) = 0;
  // Whether a file is at the target path; when not, stubName becomes the target name.
  virtual void TargetChecked(const std::string& path, bool exists, const std::string& stubName) = 0;
};

}  // namespace kaldo
