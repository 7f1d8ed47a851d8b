#pragma once
// The HTTP client of this build's backend (libcurl on POSIX, WinHTTP on Windows), loaded on first use.

#include <memory>

#include "platform/platform.h"

namespace kaldo {

std::unique_ptr<THttpClient> CreateBackendHttpClient();

}  // namespace kaldo
