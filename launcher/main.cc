// The launcher stub. Installed under an application's file name, it starts the program that the suite's
// configuration names for that file name.

#include "launcher/launch.h"
#include "launcher/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kaldo::PlatformEarlyInit();
  kaldo::TStartup startup(argc, argv);
  return kaldo::ProgramEntry(startup.Platform());
}
