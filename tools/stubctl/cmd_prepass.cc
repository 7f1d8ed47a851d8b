// stubctl prepass: the variables that /SET and /URL= arguments would set, without setting them.

#include <cstdio>

#include "launcher/prepass.h"
#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

int Prepass(TPlatform&, const Args& args) {
  if (args.empty()) return Fail(2, "usage: stubctl prepass ARG ...");
  // The launcher's own path is the first token of its walk; it passes through the handler like the rest,
  // so a placeholder stands in for it here.
  std::vector<std::string> tokens{"stub"};
  tokens.insert(tokens.end(), args.begin(), args.end());
  const TPrepassResult result = ComputePrepass(tokens);
  for (const TAssignment& a : result.Assignments) std::printf("%s=%s\n", a.Name.c_str(), a.Value.c_str());
  for (const TAssignment& a : result.Refused)
    std::fprintf(stderr, "stubctl: not set from a /URL= payload: %s\n", a.Name.c_str());
  return 0;
}

}  // namespace kaldo::stubctl
