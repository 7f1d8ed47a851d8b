// stubctl: shows what a launcher would do, and why, without starting anything.

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "launcher/startup.h"
#include "platform/platform.h"
#include "support/exceptions.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

int Fail(int status, const std::string& message) {
  // Messages name files and values from configurations; escaped like every other output line.
  std::fprintf(stderr, "stubctl: %s\n", EscapeControls(message).c_str());
  return status;
}

Args Utf8Arguments(TPlatform& platform, const Args& args) {
  // The platform splits both forms of the command line alike, so a command's arguments are the last ones
  // of either list.
  const Args all = platform.GetArgumentsUtf8();
  if (all.size() < args.size()) return args;
  return Args(all.end() - static_cast<long>(args.size()), all.end());
}

namespace {

struct Command {
  const char* name;
  int (*run)(TPlatform&, const TSettings&, const Args&);
  const char* usage;
};

const Command kCommands[] = {
    {"resolve", Resolve, "resolve [--json] STUBPATH [ARG ...]"},
    {"explain", Explain, "explain [--json] STUBPATH [ARG ...]"},
    {"read", Read, "read [--ini FILE] SECTION KEY [DEFAULT]"},
    {"expand", Expand, "expand [--ini FILE] TEMPLATE"},
    {"json", Json, "json [--ci] [TEXT]"},
    {"encrypt", Encrypt, "encrypt [--key KEYTEXT] TEXT"},
    {"decrypt", Decrypt, "decrypt [--key KEYTEXT] TEXT"},
    {"match", Match, "match URL PATTERN"},
    {"proxy", Proxy, "proxy URL"},
    {"prepass", Prepass, "prepass [--ini FILE] ARG ..."},
    {"saved", Saved, "saved [--clear [ADDRESS]]"},
};

int Usage() {
  std::fprintf(stderr, "usage: stubctl COMMAND ...\n");
  std::fprintf(stderr, "  stubctl --version\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  stubctl %s\n", c.usage);
  return 2;
}

// The command that the arguments name, run; its exit status.
int RunCommand(TPlatform& platform, const TSettings& settings) {
  // The command's arguments as the platform reads them (on Windows, from the wide command line).
  const Args all = platform.GetArguments();
  if (all.size() < 2) return Usage();
  for (const Command& c : kCommands) {
    if (all[1] == c.name) return c.run(platform, settings, Args(all.begin() + 2, all.end()));
  }
  if (all[1] == "-h" || all[1] == "--help" || all[1] == "help") {
    Usage();
    return 0;
  }
  return Usage();
}

}  // namespace
}  // namespace kaldo::stubctl

int main(int argc, char** argv) {
  using namespace kaldo;
  using namespace kaldo::stubctl;
  PlatformEarlyInit();
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--version") == 0) {
    // The release this program belongs to, as its version resource states it: nothing is read for it.
    std::printf("stubctl %s\n", KALDO_VERSION);
    return 0;
  }
  std::unique_ptr<TStartup> startup;
  int status;
  try {
    // The launcher's own start-up, so every command sees the settings a launch would use.
    startup = std::make_unique<TStartup>(argc, argv);
    status = RunCommand(startup->Platform(), startup->Settings());
  } catch (const std::exception& e) {
    status = Fail(1, e.what());
  }
  // What the platform met on the way without stopping (a registry file that reads as empty because it
  // cannot be decoded) matters to the administrator as much as the answer.
  if (startup)
    for (const std::string& warning : startup->Platform().TakeWarnings())
      std::fprintf(stderr, "stubctl: %s\n", EscapeControls(warning).c_str());
  return status;
}
