// stubctl prepass: the variables that /SET and /URL= arguments would set, without setting them.

#include <cstdio>

#include "launcher/prepass.h"
#include "platform/platform.h"
#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

int Prepass(TPlatform& platform, const Args& args) {
  if (args.empty()) return Fail(2, "usage: stubctl prepass ARG ...");
  // The launcher's own path is the first token of its walk; it passes through the handler like the rest,
  // so a placeholder stands in for it here. The tokens, and so the assignments, are UTF-8.
  std::vector<std::string> tokens{"stub"};
  const Args utf8 = Utf8Arguments(platform, args);
  tokens.insert(tokens.end(), utf8.begin(), utf8.end());
  const TPrepassResult result = ComputePrepass(tokens);
  for (const TAssignment& a : result.Assignments)
    std::printf("%s=%s\n", platform.Utf8ToAnsi(a.Name).c_str(), platform.Utf8ToAnsi(a.Value).c_str());
  for (const TAssignment& a : result.Refused)
    std::fprintf(stderr, "stubctl: not set from a /URL= payload: %s\n", platform.Utf8ToAnsi(a.Name).c_str());
  return 0;
}

}  // namespace kaldo::stubctl
