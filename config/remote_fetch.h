#pragma once
// The remote branch of the source loader: one GET of an http:// or https:// address, with one direct retry
// when a request through a proxy failed.

#include <memory>
#include <string>

#include "config/load_stream.h"

namespace kaldo {

class TPlatform;

// Fetches url. owner receives the HTTP client of the last attempt together with its response body; the
// result points at that body when an attempt completed with status 200, else it is nullptr. An unreachable
// server, a transport error, a time-out (each attempt ends at its deadline, and a launch whose time for
// fetches is spent sends nothing more), a body over the size limit or any other status is not an error. Exceptions raised while the
// proxy settings are applied pass through, and then nothing is requested.
const std::string* FetchRemote(TPlatform& platform, const std::string& url, std::unique_ptr<TStreamOwner>& owner);

}  // namespace kaldo
