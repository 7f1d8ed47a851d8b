#pragma once
// The launch procedure and the program entry of the launcher.

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launch_plan.h"

namespace kaldo {

class TPlatform;
class TSettings;

// Launchers that start one another count themselves in this inherited variable: the first launcher of a
// chain finds none (0), and each hands the next launcher its own count plus one. A launcher hands the count
// on only to another launcher, and removes it from what any other program inherits. The chain stops at
// the kMaxStubDepth-th launcher in a row (count kMaxStubDepth - 1): it refuses to start another one, so
// at most kMaxStubDepth - 1 launchers are started by launchers.
inline constexpr char kStubDepthVariable[] = "KALDO_STUB_DEPTH";
inline constexpr int kMaxStubDepth = 8;

// The text with which a failed start is reported: a fixed text for the codes of the start error table,
// else the system's message text for the code.
std::string StartErrorText(TPlatform& platform, uint32_t code);

// The text of a failed start followed by the lines that say which configuration could not be read and why,
// each on a line of its own.
std::string WithConfigCauses(const std::string& text, const std::vector<std::string>& causes);

// Sets the "stub." variable, sets or removes the chain count, traces "run %s %s" and starts the target in its
// folder. Returns once the target runs; throws Exception with the start error text when it cannot be
// started, when the target is the launcher's own file, or when the target is a launcher and this one is
// the kMaxStubDepth-th launcher of a chain.
void ExecuteLaunchPlan(TPlatform& platform, const TLaunchPlan& plan);

// The whole launch for a launcher whose stub path is stubPath (empty: the program's own path), under the
// run's settings.
void Launch(TPlatform& platform, const TSettings& settings, const std::string& stubPath);

// Runs the launch inside the one exception guard of the program: a failure is shown in the error box.
// Returns the exit status: 0 after a successful start, 1 after a failure has been shown.
int ProgramEntry(TPlatform& platform, const TSettings& settings);

}  // namespace kaldo
