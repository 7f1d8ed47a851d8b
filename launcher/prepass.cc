#include "launcher/prepass.h"

namespace kaldo {

// The assignments arrive with the pre-pass of /SET and /URL= arguments; until then nothing is set.
void RunCommandLinePrepass(TPlatform&, const std::vector<std::string>&) {}

}  // namespace kaldo
