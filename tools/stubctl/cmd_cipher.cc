#include "tools/stubctl/commands.h"

namespace kaldo::stubctl {

int Encrypt(TPlatform&, const Args&) { return Fail(1, "not built yet"); }
int Decrypt(TPlatform&, const Args&) { return Fail(1, "not built yet"); }

}  // namespace kaldo::stubctl
