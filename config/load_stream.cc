#include "config/load_stream.h"

#include "config/load_session.h"
#include "config/remote_fetch.h"
#include "platform/http_url.h"
#include "platform/platform.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kaldo {

namespace {

// The copy of a local file, or the decoded text of a file that began with a byte-order mark. The platform
// reads a local file whole, with writers shut out while it is open.
class TMemoryStream final : public TStreamOwner {
 public:
  explicit TMemoryStream(std::string bytes) : Bytes(std::move(bytes)) {}
  std::string Bytes;
};

// The name of a source as a warning shows it: an address without the user name and password it may carry.
std::string Shown(const std::string& fileName) { return IsAddress(fileName) ? UrlForTrace(fileName) : fileName; }

// Whether the session may load one more file; counts it when it may. The first refusal is reported.
bool TakeFile(TPlatform& platform, TLoadSession& session, const std::string& fileName) {
  if (session.FilesLoaded >= kMaxLoadedFiles) {
    if (!session.FileBoundWarned)
      platform.AddWarning("configuration " + Shown(fileName) + " not loaded: this launch has loaded " +
                          std::to_string(kMaxLoadedFiles) + " files, and every further one reads as empty");
    session.FileBoundWarned = true;
    return false;
  }
  ++session.FilesLoaded;
  return true;
}

// Whether the session may hold size more bytes; counts them when it may. The first refusal is reported.
bool TakeBytes(TPlatform& platform, TLoadSession& session, const std::string& fileName, size_t size) {
  if (size > kMaxLoadedBytes - session.BytesLoaded) {
    if (!session.ByteBoundWarned)
      platform.AddWarning("configuration " + Shown(fileName) + " not loaded: this launch would hold more than " +
                          std::to_string(kMaxLoadedBytes >> 20) + " MiB of configuration text; it reads as empty");
    session.ByteBoundWarned = true;
    return false;
  }
  session.BytesLoaded += size;
  return true;
}

}  // namespace

TLoadStream::TLoadStream(TPlatform& platform, const std::string& fileName, TLoadSession& session)
    : FFileName(fileName) {
  const std::string* raw = nullptr;
  if (IsAddress(fileName)) {
    if (!TakeFile(platform, session, fileName)) return;
    raw = FetchRemote(platform, fileName, FOwner, session);
  } else {
    if (fileName.empty() || !platform.FileExists(fileName)) return;
    FIsFile = true;
    if (!TakeFile(platform, session, fileName)) return;
    // A pipe, a device or a file over the size bound reads as missing.
    std::optional<std::string> bytes = platform.ReadFile(fileName);
    if (!bytes) return;
    auto copy = std::make_unique<TMemoryStream>(std::move(*bytes));
    raw = &copy->Bytes;
    FOwner = std::move(copy);
  }
  if (!raw) return;

  // Every INI file may begin with a byte-order mark, as editors save it: UTF-16 is decoded into the
  // configuration's code page, a UTF-8 mark is dropped.
  if (HasByteOrderMark(*raw)) {
    std::string problem;
    bool fromUtf16 = false;
    std::optional<std::string> text = DecodeMarkedText(*raw, &problem, &fromUtf16);
    FOwner.reset();
    if (!text) {
      platform.AddWarning("configuration " + Shown(fileName) + " cannot be decoded (" + problem + "); it reads as empty");
      return;
    }
    auto decoded = std::make_unique<TMemoryStream>(fromUtf16 ? platform.Utf8ToAnsi(*text) : std::move(*text));
    raw = &decoded->Bytes;
    FOwner = std::move(decoded);
  }
  if (!TakeBytes(platform, session, fileName, raw->size())) {
    FOwner.reset();
    return;
  }
  FStream = raw;
}

bool IsAddress(const std::string& name) {
  return StartsWithIgnoringAsciiCase(name, "http://") || StartsWithIgnoringAsciiCase(name, "https://");
}

std::unique_ptr<ILoadStream> OpenLoadStream(TPlatform& platform, const std::string& fileName, TLoadSession& session) {
  return std::make_unique<TLoadStream>(platform, fileName, session);
}

}  // namespace kaldo
