// The launcher stub. Installed under an application's file name, it starts the program that the suite's
// configuration names for that file name.

#include <string>

#include "launcher/launch.h"
#include "launcher/startup.h"
#include "launcher/stub_mark.h"
#include "platform/platform.h"

// The mark by which a launcher tells that its target is another launcher (stub_mark.h). It must stand in
// the first page of the file. ELF: a note of its own (owner "Kaldo", type 1), which the linker places with
// the other notes right after the program headers. PE: the linker puts the input sections named .init
// first in the code section, which starts right after the headers; nothing ever jumps there, and nothing
// else of the toolchain uses the name.
#ifdef _WIN32
__attribute__((section(".init"), used)) static const char kStubMarkInFile[] = KALDO_STUB_MARK;
#else
asm(".pushsection .note.kaldo.stub,\"a\",@note\n"
    ".balign 4\n"
    ".long 6\n"                               // name size, "Kaldo" and its NUL
    ".long 2f - 1f\n"                         // description size
    ".long 1\n"                               // type
    ".asciz \"Kaldo\"\n"
    ".balign 4\n"
    "1: .ascii \"" KALDO_STUB_MARK "\"\n"
    "2: .balign 4\n"
    ".popsection\n");
#endif

int main(int argc, char** argv) {
  kaldo::PlatformEarlyInit();
  kaldo::TStartup startup(argc, argv);
  kaldo::TPlatform& platform = startup.Platform();
  const int status = kaldo::ProgramEntry(platform, startup.Settings());
  // What the platform met without stopping (a registry file that cannot be decoded reads as empty) goes to
  // the trace, where whoever looks into a launch finds it.
  for (const std::string& warning : platform.TakeWarnings()) platform.DebugOutput(warning);
  return status;
}
