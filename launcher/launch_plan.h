#pragma once
// What a launcher will start, worked out from the configuration without starting anything. The launcher
// executes the plan (launch.h); `stubctl resolve` prints it. Both build it with BuildLaunchPlan, so what
// the admin sees is what the stub does.

#include <string>
#include <vector>

#include "launcher/prepass.h"

namespace kaldo {

class ILaunchRecorder;
class TPlatform;
class TSettings;
class TWebIniFile;

struct TLaunchRequest {
  std::string StubPath;  // gives the stub file name used for the lookups
  std::string ExePath;   // the launcher's own full path: the folder of {appath} and the "stub." value
  std::vector<std::string> Arguments;  // the stub's own arguments, without the program; UTF-8
  std::vector<std::string> PrepassTokens = {};  // the pre-pass tokens, the program first; UTF-8
};

struct TLaunchPlan {
  std::string LocalConfig;   // the local KALDO.ini
  std::string ServerBase;    // ends with "/" unless empty
  std::string ConfigSource;  // path or address of the central configuration
  std::string TargetFolder;  // also the target's current folder
  std::string TargetName;
  std::string TargetPath;
  // The arguments are UTF-8, as the command line handed them over; everything else is configuration text
  // in the ANSI code page. The platform converts each from its own encoding when it starts the target.
  std::vector<std::string> Arguments;  // forwarded unchanged
  // Each argument re-quoted and followed by one blank: for a batch file by the command interpreter's rules,
  // for any other program so that readers of the wide and of the ANSI form split it alike
  // (forwarded_arguments.h).
  std::string ArgumentString;
  // The quoted target path, a blank, the argument string: for display. The platform builds the real one
  // from TargetPath and ArgumentString, each converted from its own encoding.
  std::string CommandLine;
  std::string VariableName;            // "stub." followed by the target name
  std::string VariableValue;           // the launcher's own path
  std::vector<TAssignment> Assignments;  // what the pre-pass set and skipped, in order
  // For each configuration address whose fetch left its file empty (no saved copy stood in), the line that
  // tells the user why, should the launch fail; each address once, in the order of the fetches.
  std::vector<std::string> ConfigCauses;
};

// The local KALDO.ini: the machine data folder joined with KALDO\KALDO.ini.
std::string LocalConfigPath(TPlatform& platform);

// Runs the command-line pre-pass on the process environment, each assignment once and in order (those
// before the first payload assignment first, so that the reads of the local configuration see them; then,
// when a payload asks for assignments, the rest under the policy of the central configuration, before the
// target is resolved), then reads the local and central
// configuration and resolves the target. Configuration faults are not errors
// (missing files read as empty); the exceptions of the configuration services (a file that cannot be
// opened, a registry value of the wrong type) pass through after every loaded file has been released.
// A batch-file target whose path or arguments the command interpreter would act on (QuoteForBatch) throws
// Exception with a start error text; an argument that only its ANSI form carries is traced.
// settings are the run's (the user's number format for the payloads, the cipher for the fetches).
// recorder, when given, observes every step and read; the launch gives none.
TLaunchPlan BuildLaunchPlan(TPlatform& platform, const TSettings& settings, const TLaunchRequest& request,
                            ILaunchRecorder* recorder = nullptr);

// The policy for payload assignments that the configuration source sets: its [URL] Variables when the key
// is there (also when empty: then a payload sets nothing), else the built-in refusal list. The source is
// found as the lookups of the plan find it, through root's cache, so it is loaded once per launch; an empty
// source is root itself.
TUrlVariablePolicy ReadUrlVariablePolicy(TWebIniFile& root, const std::string& source);

// An argument wrapped in double quotes when it is empty or holds a blank or a control character (codes 1
// to 32); nothing inside is escaped. The arguments are UTF-8 (TLaunchPlan), and so is the result.
std::string QuoteArgument(const std::string& argument);
std::string BuildArgumentString(const std::vector<std::string>& arguments);

}  // namespace kaldo
