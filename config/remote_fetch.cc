#include "config/remote_fetch.h"

#include <chrono>
#include <optional>

#include "config/fetch_words.h"
#include "config/load_session.h"
#include "config/proxy_settings.h"
#include "config/saved_copy_store.h"
#include "platform/http_url.h"
#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

using TClock = std::chrono::steady_clock;

// The client of the last attempt and the bytes handed to the loader stay together: the loader's stream
// points into it.
class THttpResponse : public TStreamOwner {
 public:
  std::unique_ptr<THttpClient> Client;
  std::string Document;
};

// An answer the loader can use as it is, or that makes the copy the text.
bool IsUsable(const THttpReply& reply, bool haveCopy) {
  return reply.Failure == THttpFailure::kNone && (reply.Status == 200 || (haveCopy && reply.Status == 304));
}

// The GET of url, through the proxy the registry names and then once directly when that gave nothing
// usable. With a deadline, both attempts together end by it.
THttpReply Request(TPlatform& platform, const TSettings& settings, const std::string& url, THttpRequest request,
                   std::optional<TClock::time_point> deadline, bool haveCopy,
                   std::unique_ptr<THttpClient>& lastClient) {
  auto client = platform.CreateHttpClient();
  ApplyProxySettings(platform, settings, *client, url);
  const bool viaProxy = !client->ProxyHost.empty();
  THttpReply reply = client->Fetch(url, request);
  if (!IsUsable(reply, haveCopy) && viaProxy) {
    // The proxy failed: once more, directly, with a fresh client and without the proxy settings.
    const auto left = deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - TClock::now())
                               : std::chrono::milliseconds(0);
    if (!deadline || left.count() > 0) {
      client = platform.CreateHttpClient();
      client->ProxyHost.clear();
      if (deadline) request.TimeLimit = left;
      reply = client->Fetch(url, request);
    } else {
      reply = THttpReply();
      reply.Failure = THttpFailure::kTimedOut;
    }
  }
  lastClient = std::move(client);
  return reply;
}

}  // namespace

const std::string* FetchRemote(TPlatform& platform, const std::string& url, std::unique_ptr<TStreamOwner>& owner,
                               TLoadSession& session) {
  auto response = std::make_unique<THttpResponse>();
  TFetchRecord record;
  record.Address = UrlForTrace(url);

  std::optional<TSavedCopy> copy;
  if (session.SavedCopies) {
    std::string problem;
    copy = LoadSavedCopy(platform, url, problem);
    if (!problem.empty())
      platform.DebugOutput(FormatText("saved copy of %s ignored: %s", {record.Address, problem}));
  }

  THttpRequest request;
  std::optional<TClock::time_point> deadline;
  if (copy) {
    request.IfNoneMatch = copy->ETag;
    request.IfModifiedSince = copy->LastModified;
    request.TimeLimit = session.FailoverAfter;
    deadline = TClock::now() + session.FailoverAfter;
  }
  THttpReply reply = Request(platform, session.Settings, url, request, deadline, copy.has_value(), response->Client);
  const bool answered = reply.Failure == THttpFailure::kNone;
  record.Status = answered ? reply.Status : 0;

  const std::string* body = nullptr;
  if (answered && reply.Status == 200) {
    record.Outcome = TFetchOutcome::kFetched;
    if (session.SavedCopies) {
      TSavedCopy fresh{"", reply.ETag, reply.LastModified, session.Now(), reply.Body};
      if (!StoreSavedCopy(platform, url, std::move(fresh)))
        platform.DebugOutput(FormatText("saved copy of %s could not be written", {record.Address}));
    }
    response->Document = std::move(reply.Body);
    body = &response->Document;
  } else if (copy && answered && reply.Status == 304) {
    record.Outcome = TFetchOutcome::kNotModified;
    record.CopyTime = copy->Fetched;
    // The server vouched for the copy again: it is as fresh as a fetch now, with the validators it gave.
    TSavedCopy refreshed = *copy;
    refreshed.Fetched = session.Now();
    if (!reply.ETag.empty()) refreshed.ETag = reply.ETag;
    if (!reply.LastModified.empty()) refreshed.LastModified = reply.LastModified;
    if (!StoreSavedCopy(platform, url, std::move(refreshed)))
      platform.DebugOutput(FormatText("saved copy of %s could not be written", {record.Address}));
    response->Document = std::move(copy->Body);
    body = &response->Document;
  } else if (answered && reply.Status < 500) {
    // The server's word, even with a copy at hand.
    record.Outcome = TFetchOutcome::kAnswered;
    record.Reason = FetchFailureWords(reply.Failure, reply.Status, std::chrono::seconds(0));
  } else {
    record.Reason = FetchFailureWords(reply.Failure, reply.Status, copy ? session.FailoverAfter : std::chrono::seconds(0));
    if (copy) {
      record.Outcome = TFetchOutcome::kCopyUsed;
      record.CopyTime = copy->Fetched;
      platform.DebugOutput(FormatText("saved copy of %s used (fetched %s, %s old): %s",
                                      {record.Address, FormatUtcTime(copy->Fetched),
                                       FormatAge(session.Now() - copy->Fetched), record.Reason}));
      response->Document = std::move(copy->Body);
      body = &response->Document;
    } else {
      record.Outcome = TFetchOutcome::kFailed;
    }
  }
  session.Fetches.push_back(std::move(record));
  owner = std::move(response);
  return body;
}

}  // namespace kaldo
