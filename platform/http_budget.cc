#include "platform/http_budget.h"

#include <algorithm>

#include "platform/http_url.h"
#include "platform/platform.h"
#include "platform/test_hooks.h"

namespace kaldo {

namespace {

constexpr std::chrono::milliseconds kDeadlineGrain{10};

std::string Span(std::chrono::milliseconds span) {
  const long long ms = span.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

TFetchBudget::TFetchBudget(std::chrono::milliseconds perFetch, std::chrono::milliseconds total, TTrace trace,
                           std::function<TClock::time_point()> now)
    : perFetch_(perFetch), total_(total), trace_(std::move(trace)), now_(std::move(now)) {}

bool TFetchBudget::Run(const std::string& url, const std::function<bool(TClock::time_point deadline)>& fetch) {
  const TClock::duration left = total_ - spent_;
  if (left <= TClock::duration::zero()) {
    if (!traced_ && trace_)
      trace_("fetch not sent: this launch has spent its " + Span(total_) + " for fetches; " + UrlForTrace(url) +
             " and every later address read as unreachable");
    traced_ = true;
    return false;
  }
  const TClock::time_point start = now_();
  const TClock::duration allowance = std::min<TClock::duration>(perFetch_, left);
  struct Charge {
    TFetchBudget& budget;
    TClock::time_point start;
    TClock::duration allowance;
    // The time counts even when fetch leaves by an exception. A request that ran into its deadline used
    // all of it, though clocks of a millisecond's grain may have ended it a hair early: the rest of the
    // total is too little for another one.
    ~Charge() {
      const TClock::duration took = std::max(TClock::duration::zero(), budget.now_() - start);
      budget.spent_ += took + kDeadlineGrain >= allowance ? std::max(took, allowance) : took;
    }
  } charge{*this, start, allowance};
  return fetch(start + allowance);
}

THttpReply TFetchBudget::RunRequest(const std::string& url, const THttpRequest& request,
                                     const std::function<THttpReply(TClock::time_point deadline)>& fetch) {
  THttpReply reply;
  reply.Failure = THttpFailure::kBudgetSpent;
  Run(url, [&](TClock::time_point deadline) {
    if (request.TimeLimit.count() > 0) deadline = std::min(deadline, TClock::now() + request.TimeLimit);
    reply = fetch(deadline);
    return reply.Failure == THttpFailure::kNone;
  });
  return reply;
}

std::shared_ptr<TFetchBudget> MakeLaunchFetchBudget(TPlatform& platform) {
  std::chrono::milliseconds perFetch = kFetchTimeLimit;
  std::chrono::milliseconds total = kLaunchFetchTime;
  if (const auto shorter = TestFetchDeadline(platform, kFetchTimeLimit)) {
    perFetch = *shorter;
    total = 2 * perFetch;
  }
  return std::make_shared<TFetchBudget>(perFetch, total,
                                        [&platform](const std::string& line) { platform.DebugOutput(line); });
}

long MillisecondsUntil(TFetchBudget::TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TFetchBudget::TClock::now());
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, left.count()));
}

}  // namespace kaldo
