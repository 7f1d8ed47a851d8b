#pragma once
// The command-line pre-pass: `/SET name=value` and `/URL=...///{json}` arguments become environment
// variables of the launcher's process before the configuration decides anything, so that {env:...} macros
// see them and the started program inherits them. Nothing is removed from the command line.
//
// A launch makes each assignment once, in order, in two steps (launch_plan.cc): at once, those before the
// first payload assignment that awaits the policy; then, once the configuration has said which names a
// payload may set, the rest. So a later assignment of a name still wins over an earlier one, and no
// assignment is made twice.

#include <cstddef>
#include <string>
#include <vector>

#include "data/number_text.h"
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
  // The index of the first payload assignment that no limit skips (the size when there is none): the
  // assignments before it can be made before the policy is known.
  size_t FirstAwaitingPolicy() const;
  // True when a payload asks for an assignment that no limit skips: only then does the policy matter.
  bool NeedsUrlPolicy() const;
};

// The assignments that the tokens ask for, the program's own path first. Pure: sets nothing. Never fails;
// what it cannot use it skips. A float member of a /URL= payload is written as people write it, with the
// user's decimal separator (userFormat, looked up only when a payload holds a float). Marks OverLimit
// beyond the first kMaxAssignments, and OverSize on the assignments of one payload from the first that
// would make their names and values together longer than the argument that carried them, so the
// environment grows by no more text than arrived. A \uXXXX escape in a payload gives the character's UTF-8
// form (surrogate pairs included); a payload value that then holds a NUL is marked NulInValue.
TPrepassResult ComputePrepass(const std::vector<std::string>& tokens, const TUserFormat& userFormat);

// Marks the payload assignments that policy refuses.
void ApplyUrlPolicy(TPrepassResult& result, const TUrlVariablePolicy& policy);

// Sets the assignments at positions begin to end (exclusive) that are not skipped, in order. A failure of
// one assignment is ignored. The tokens are UTF-8 (platform.h), and so are the names and values set.
void SetPrepassAssignments(TPlatform& platform, const TPrepassResult& result, size_t begin, size_t end);

// Percent-decodes text: "%" and two hexadecimal digits give that byte; a "%" without two digits after it
// stays as written; "+" stays "+".
std::string PercentDecode(const std::string& text);

}  // namespace kaldo
