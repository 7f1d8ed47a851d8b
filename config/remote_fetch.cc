#include "config/remote_fetch.h"

namespace kaldo {

// Not wired to the HTTP client yet: every address reads as unreachable, so its INI file is empty.
const std::string* FetchRemote(TPlatform&, const std::string&, std::unique_ptr<TStreamOwner>&) { return nullptr; }

}  // namespace kaldo
