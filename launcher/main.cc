// The launcher stub. Installed under an application's file name, it starts the program that the suite's
// configuration names for that file name.

#include <string>

#include "launcher/launch.h"
#include "platform/platform.h"
#include "support/security.h"

int main(int argc, char** argv) {
  auto platform = kaldo::CreateSystemPlatform(argc, argv);
  // The cipher of stored proxy passwords is keyed once, from the installation's setting.
  kaldo::InitGlobalSecurity(*platform);
  const int status = kaldo::ProgramEntry(*platform);
  // What the platform met without stopping (a registry file that cannot be decoded reads as empty) goes to
  // the trace, where whoever looks into a launch finds it.
  for (const std::string& warning : platform->TakeWarnings()) platform->DebugOutput(warning);
  return status;
}
