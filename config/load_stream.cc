#include "config/load_stream.h"

#include "config/load_session.h"
#include "config/remote_fetch.h"
#include "platform/platform.h"
#include "support/text.h"

namespace kaldo {

namespace {

// The copy of a local file. The platform reads it whole, with writers shut out while it is open.
class TMemoryStream final : public TStreamOwner {
 public:
  explicit TMemoryStream(std::string bytes) : Bytes(std::move(bytes)) {}
  std::string Bytes;
};

}  // namespace

TLoadStream::TLoadStream(TPlatform& platform, const std::string& fileName, TLoadSession& session)
    : FFileName(fileName) {
  if (IsAddress(fileName)) {
    FStream = FetchRemote(platform, fileName, FOwner, session);
    return;
  }
  if (fileName.empty() || !platform.FileExists(fileName)) return;
  FIsFile = true;
  auto copy = std::make_unique<TMemoryStream>(platform.ReadFile(fileName));
  FStream = &copy->Bytes;
  FOwner = std::move(copy);
}

bool IsAddress(const std::string& name) { return PrefixTest("http://", name) || PrefixTest("https://", name); }

std::unique_ptr<ILoadStream> OpenLoadStream(TPlatform& platform, const std::string& fileName, TLoadSession& session) {
  return std::make_unique<TLoadStream>(platform, fileName, session);
}

}  // namespace kaldo
