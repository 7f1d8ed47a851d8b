#pragma once
// How long and how much the HTTP clients may fetch. A configuration server is outside our control, and a
// launch must end whatever it does: every request has one deadline from the moment it starts, however
// slowly the server trickles its bytes; all requests of one launch together spend a bounded time; and a
// reply body is held only up to a fixed size. Both backends draw on this one definition.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kaldo {

class TPlatform;

// One request, from resolving the host to the last byte of the body.
inline constexpr std::chrono::milliseconds kFetchTimeLimit{90'000};
// All requests of one launch together.
inline constexpr std::chrono::milliseconds kLaunchFetchTime{180'000};
// The largest reply body a client keeps; a larger one (announced or received) fails the request.
inline constexpr std::size_t kMaxResponseBody = std::size_t{16} << 20;

// The time that requests may still take. One thread at a time.
class TFetchBudget {
 public:
  using TClock = std::chrono::steady_clock;
  using TTrace = std::function<void(const std::string&)>;

  // perFetch for each request, total for all of them; trace receives the line that says the total is
  // spent (may be empty: no trace). now is the clock the budget measures by.
  explicit TFetchBudget(std::chrono::milliseconds perFetch = kFetchTimeLimit,
                        std::chrono::milliseconds total = kLaunchFetchTime, TTrace trace = {},
                        std::function<TClock::time_point()> now = TClock::now);

  // Runs one request of url: fetch(deadline) must have given up by deadline, which lies perFetch ahead, or
  // less when less of the total is left; its result is returned, and the time it took is spent. When
  // nothing is left, fetch is not called and the result is false; the first request refused so is traced.
  bool Run(const std::string& url, const std::function<bool(TClock::time_point deadline)>& fetch);

  // One request of a client, through Run: fetch(deadline) as there, the deadline brought forward to
  // request.TimeLimit after the start when that is sooner. A reply of kBudgetSpent, without calling
  // fetch, when nothing is left.
  THttpReply RunRequest(const std::string& url, const THttpRequest& request,
                        const std::function<THttpReply(TClock::time_point deadline)>& fetch);

  std::chrono::milliseconds PerFetch() const { return perFetch_; }
  std::chrono::milliseconds Total() const { return total_; }

 private:
  std::chrono::milliseconds perFetch_;
  std::chrono::milliseconds total_;
  TTrace trace_;
  std::function<TClock::time_point()> now_;
  TClock::duration spent_{0};
  bool traced_ = false;
};

// The budget of one launch on platform: the standard limits, traced through platform.DebugOutput, which
// must outlive the budget. Test builds shorten it through TestFetchDeadline (test_hooks.h): that many
// milliseconds for each request, twice that in all, never longer than the standard limits.
std::shared_ptr<TFetchBudget> MakeLaunchFetchBudget(TPlatform& platform);

// The deadline as a count of whole milliseconds from now, at least 1 (a client reads 0 as "no limit").
long MillisecondsUntil(TFetchBudget::TClock::time_point deadline);

}  // namespace kaldo
