#pragma once
// The command-line pre-pass: `/SET name=value` and `/URL=...///{json}` arguments become environment
// variables of the launcher's process before the configuration decides anything, so that {env:...} macros
// see them and the started program inherits them. Nothing is removed from the command line.
//
// A launch makes the assignments in two steps (launch_plan.cc): the /SET ones at once; then, only when a
// payload asks for assignments, the whole sequence in order once the configuration has said which names a
// payload may set, so that a later assignment of a name still wins over an earlier one.

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/prepass_rules.h"

namespace kaldo {

class TPlatform;

// At most this many assignments per launch, from /SET and /URL= together; later ones are skipped. Setting
// an environment variable costs time in proportion to the environment, so without a bound a long command
// line would cost time in proportion to its square.
inline constexpr size_t kMaxAssignments = 1000;

struct TAssignment {
  std::string Name;
  std::string Value;
  bool FromUrl = false;              // from a /URL= payload, which any web page can write
  TSkipRule Skip = TSkipRule::None;  // why it is not made; None when it is
};

struct TPrepassResult {
  std::vector<TAssignment> Assignments;  // every assignment asked for, in order, skipped ones included
  // True when a payload asks for an assignment that no limit skips: only then does the policy matter.
  bool NeedsUrlPolicy() const;
};

// The assignments that the tokens ask for, the program's own path first. Pure: sets nothing. Never fails;
// what it cannot use it skips. A float member of a /URL= payload is written as people write it, with the
// user's decimal separator (UserFormatSettings, which the start-up names the source of). Marks OverLimit
// beyond the first kMaxAssignments, and OverSize on the assignments of one payload from the first that
// would make their names and values together longer than the argument that carried them, so the
// environment grows by no more text than arrived.
TPrepassResult ComputePrepass(const std::vector<std::string>& tokens);

// Marks the payload assignments that policy refuses.
void ApplyUrlPolicy(TPrepassResult& result, const TUrlVariablePolicy& policy);

// Sets the assignments that are not skipped, in order; when commandOnly, only those of /SET. A failure of
// one assignment is ignored. The tokens are UTF-8 (platform.h), and so are the names and values set.
void SetPrepassAssignments(TPlatform& platform, const TPrepassResult& result, bool commandOnly);

// Percent-decodes text: "%" and two hexadecimal digits give that byte; a "%" without two digits after it
// stays as written; "+" stays "+".
std::string PercentDecode(const std::string& text);

}  // namespace kaldo
