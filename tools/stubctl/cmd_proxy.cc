#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

int Match(TPlatform&, const Args&) { return Fail(1, "not built yet"); }
int Proxy(TPlatform&, const Args&) { return Fail(1, "not built yet"); }

}  // namespace kaldo::stubctl
