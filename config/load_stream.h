#pragma once
// The source loader: turns the name of an INI file into its bytes. A name that begins with "http://" or
// "https://" (ASCII case ignored) goes to the remote fetch; any other name is read as a local file. A source
// that is missing or unreachable is not an error: the loader simply delivers no stream.
//
// What a loader delivers is the file's text in the configuration's code page: a UTF-8 byte-order mark is
// dropped, UTF-16 with a mark (either byte order) is decoded. It delivers nothing, and the platform gets
// a warning, when the marked text cannot be decoded. A local pipe, device or file over 16 MiB reads as
// missing, and so does any load past the bounds of the session (load_session.h).

#include <memory>
#include <string>

namespace kaldo {

class TPlatform;
struct TLoadSession;

// Whatever holds a loader's bytes: the memory copy of a local file, or the HTTP client of the last fetch
// attempt together with its response body. The loader owns it and frees it when it is destroyed.
class TStreamOwner {
 public:
  virtual ~TStreamOwner() = default;
};

class ILoadStream {
 public:
  virtual ~ILoadStream() = default;
  // True when the bytes came from a local file.
  virtual bool IsFile() const = 0;
  // The name the loader was created from, unchanged.
  virtual const std::string& GetFileName() const = 0;
  // The loaded bytes, or nullptr when nothing was loaded. They belong to the loader and are valid only as
  // long as it lives.
  virtual const std::string* GetStream() const = 0;
};

class TLoadStream final : public ILoadStream {
 public:
  // Loads at once. Throws EFOpenError when a local file exists but cannot be opened; whatever the remote
  // fetch throws (its proxy settings) passes through as well. Nothing is held after a throw.
  TLoadStream(TPlatform& platform, const std::string& fileName, TLoadSession& session);

  bool IsFile() const override { return FIsFile; }
  const std::string& GetFileName() const override { return FFileName; }
  const std::string* GetStream() const override { return FStream; }

 private:
  bool FIsFile = false;
  std::string FFileName;
  const std::string* FStream = nullptr;  // points into FOwner, or nullptr
  std::unique_ptr<TStreamOwner> FOwner;
};

// True when name is fetched from a server: it begins with "http://" or "https://" (ASCII case ignored).
bool IsAddress(const std::string& name);

// A loader for fileName, loading as part of session (which must outlive the call); the caller holds the only
// reference and releases it (with the bytes) when done.
std::unique_ptr<ILoadStream> OpenLoadStream(TPlatform& platform, const std::string& fileName, TLoadSession& session);

}  // namespace kaldo
