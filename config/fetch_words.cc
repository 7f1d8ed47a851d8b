/*
 * Turns the result of a fetch into English text, keeping no state of its own. The failure wording
 * is a fragment without capital or full stop, so that it can stand as a record's Reason. The other
 * two functions set that Reason inside a longer phrase or a full sentence.
 */
#include "config/fetch_words.h"

#include "config/saved_copy.h"
#include "platform/http_budget.h"

namespace kaldo {

std::string FetchFailureWords(THttpFailure failure, int status, std::chrono::seconds limit) {
  switch (failure) {
    case THttpFailure::kNone:
      return "the server answered " + std::to_string(status);
    case THttpFailure::kRefused:
      return "the server refused the connection";
    case THttpFailure::kNameNotResolved:
      return "the server's name could not be resolved";
    case THttpFailure::kTimedOut: {
      // A zero or negative limit gives way to the standard one, whose cast drops any fraction of a
      // second: 4500 ms would read as 4 s.
      const auto seconds =
          limit.count() > 0 ? limit : std::chrono::duration_cast<std::chrono::seconds>(kFetchTimeLimit);
      return "no answer within " + std::to_string(seconds.count()) + " s";
    }
    case THttpFailure::kTls:
      return "the secure connection (TLS) could not be established";
    case THttpFailure::kReset:
      return "the connection was closed before the answer was complete";
    case THttpFailure::kCutShort:
      return "the answer was cut short";
    case THttpFailure::kTooLarge:
      // The shift turns bytes into whole MiB, rounding down: 16777216 gives 16.
      return "the answer is larger than " + std::to_string(kMaxResponseBody >> 20) + " MiB";
    case THttpFailure::kBudgetSpent:
      return "the launch's time for fetches was spent";
    case THttpFailure::kUnavailable:
      break;
  }
  return "the address could not be requested";
}

std::string FetchOutcomeWords(const TFetchRecord& record) {
  switch (record.Outcome) {
    case TFetchOutcome::kFetched:
      return "fetched now (200)";
    case TFetchOutcome::kNotModified:
      return "not modified (304), saved copy of " + FormatUtcTime(record.CopyTime);
    case TFetchOutcome::kCopyUsed:
      return "saved copy of " + FormatUtcTime(record.CopyTime) + " used: " + record.Reason;
    // Both leave the file empty and differ only in Reason, so they share the wording below.
    case TFetchOutcome::kAnswered:
    case TFetchOutcome::kFailed:
      break;
  }
  return "could not be fetched (" + record.Reason + ")";
}

std::string FetchCauseLine(const TFetchRecord& record) {
  // A saved copy that stood in counts as text delivered, so it gives no line either.
  if (record.Outcome != TFetchOutcome::kAnswered && record.Outcome != TFetchOutcome::kFailed) return std::string();
  return "The configuration " + record.Address + " could not be read: " + record.Reason + ".";
}

}  // namespace kaldo
