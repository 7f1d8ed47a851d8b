#pragma once
// The HTTP client of this build's backend (libcurl on POSIX, WinHTTP on Windows), loaded on first use.

#include <memory>

#include "platform/http_budget.h"
#include "platform/platform.h"

namespace kaldo {

// A client whose requests draw on budget (shared by every client of one launch); without one, the client
// has a budget of its own with the standard limits.
std::unique_ptr<THttpClient> CreateBackendHttpClient(std::shared_ptr<TFetchBudget> budget = nullptr);

}  // namespace kaldo
