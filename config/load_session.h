#pragma once
// What the loads of one Web INI tree share. The root of a tree owns one session; every file the tree loads,
// local or fetched, is loaded through it, so that settings that apply to every load of a launch and the
// accounts that span them live in one place instead of in process-wide state.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kaldo {

class TSettings;

// Bounds of everything one launch loads, local and remote together: past either one a load delivers
// nothing (the file reads as empty) and a warning says so, once per bound. Every cached file stays in
// memory until the launch ends, so these two bound what the configuration can make the launcher hold.
inline constexpr size_t kMaxLoadedBytes = size_t{64} << 20;
inline constexpr int kMaxLoadedFiles = 256;

// How one fetch of a remote INI file ended.
enum class TFetchOutcome {
  kFetched,      // status 200: the served text (saved when saved copies are on)
  kNotModified,  // status 304: the saved copy is the text
  kCopyUsed,     // no usable answer: the saved copy stood in
  kAnswered,     // another status (a 4xx is the server's word): an empty file
  kFailed,       // no usable answer and no copy: an empty file
};

struct TFetchRecord {
  std::string Address;  // as a trace may show it: without user name and password
  TFetchOutcome Outcome = TFetchOutcome::kFailed;
  int Status = 0;          // the status of the answer, when one came
  std::string Reason;      // in plain words, for kCopyUsed, kAnswered and kFailed
  int64_t CopyTime = 0;    // when the copy in use was fetched (seconds since 1970, UTC), for kNotModified, kCopyUsed
};

struct TLoadSession {
  explicit TLoadSession(const TSettings& settings) : Settings(settings) {}

  // The settings of the run, owned by the start-up: the cipher of the proxy password that fetches use.
  const TSettings& Settings;
  // Saved copies and failover, as the local configuration sets them ([INIT] SavedCopies, FailoverAfter).
  bool SavedCopies = false;
  std::chrono::seconds FailoverAfter{4};
  // The clock of the saved copies: seconds since 1970, UTC.
  std::function<int64_t()> Now = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  // Every fetch of the launch, oldest first.
  std::vector<TFetchRecord> Fetches;

  // The accounts of the loads so far. A load counts as a file once it reaches its source (an existing
  // local file, or any address), delivered or not; the bytes are those it delivered, as decoded.
  int FilesLoaded = 0;
  size_t BytesLoaded = 0;
  bool FileBoundWarned = false;
  bool ByteBoundWarned = false;
};

}  // namespace kaldo
