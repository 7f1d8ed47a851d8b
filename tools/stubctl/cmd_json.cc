#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

int Json(TPlatform&, const Args&) { return Fail(1, "not built yet"); }

}  // namespace kaldo::stubctl
