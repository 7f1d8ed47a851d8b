#pragma once
// How the outcome of a fetch is put for people: the reason in plain words, the line that explain shows
// under a fetched file, and the line that the error box adds when a launch fails.

#include <chrono>
#include <string>

#include "config/load_session.h"
#include "platform/platform.h"

namespace kaldo {

// Why a fetch gave no usable text: "the server refused the connection", "no answer within 4 s", "the server
// answered 503", ... failure kNone stands for an answer with status. limit is the time the fetch was given
// (zero: the standard limit).
std::string FetchFailureWords(THttpFailure failure, int status, std::chrono::seconds limit);

// What explain shows for the fetch: "fetched now (200)", "not modified (304), saved copy of <time>",
// "saved copy of <time> used: <reason>", or "could not be fetched (<reason>)".
std::string FetchOutcomeWords(const TFetchRecord& record);

// The line for the error box when the fetch left its file empty ("The configuration <address> could not be
// read: <reason>."); empty when it did not.
std::string FetchCauseLine(const TFetchRecord& record);

}  // namespace kaldo
