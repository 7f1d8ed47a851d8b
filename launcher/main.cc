// The launcher stub. Installed under an application's file name, it starts the program that the suite's
// configuration names for that file name.

#include "launcher/launch.h"
#include "platform/platform.h"
#include "support/security.h"

int main(int argc, char** argv) {
  kaldo::PlatformEarlyInit();
  auto platform = kaldo::CreateSystemPlatform(argc, argv);
  // The cipher of stored proxy passwords is keyed once, from the installation's setting.
  kaldo::InitGlobalSecurity(*platform);
  return kaldo::ProgramEntry(*platform);
}
