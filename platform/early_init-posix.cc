// POSIX loaders search no program-relative folder unless the program asks for one: nothing to restrict.

#include "platform/platform.h"

namespace kaldo {

void PlatformEarlyInit() {}

}  // namespace kaldo
