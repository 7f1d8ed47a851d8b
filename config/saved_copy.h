#pragma once
// The saved copy of one remote INI file: the served bytes unchanged, behind a short text header that
// says where and when they came from and lets a reader tell a whole copy from a damaged one.
//
//   KALDO saved copy 1
//   Address: http://cfg.example/client/KALDO.ini
//   ETag: "5f3a-1b2"
//   Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT
//   Fetched: 1797465600
//   Length: 1234
//   Checksum: 9a3c0e1d2b4f6a78
//   <empty line>
//   <Length bytes as served>

#include <cstdint>
#include <optional>
#include <string>

namespace kaldo {

struct TSavedCopy {
  std::string Address;       // without user name and password (UrlForTrace)
  std::string ETag;          // as the server sent it; empty when it sent none
  std::string LastModified;  // as the server sent it; empty when it sent none
  int64_t Fetched = 0;       // seconds since 1970, UTC: when the server last vouched for the bytes
  std::string Body;
};

// The file name of the copy of address (the full address, credentials included, so that two logins to
// one server keep two copies): a hash, and an extension that marks it as a copy.
std::string SavedCopyFileName(const std::string& address);
// True for a name that SavedCopyFileName can give (temporary files and strangers are not copies).
bool IsSavedCopyFileName(const std::string& name);

// The file's bytes. A validator that is not one printable header value (control characters, or longer
// than a header value of ours may be) is left out: the copy is then saved without it.
std::string EncodeSavedCopy(const TSavedCopy& copy);

// The copy in bytes, or nullopt when they are not one whole copy (another format, a header line missing,
// out of order or malformed, a length that does not match, a checksum that does not match); problem then
// says what was wrong, in a few words.
std::optional<TSavedCopy> DecodeSavedCopy(const std::string& bytes, std::string& problem);

// The largest copy file that is read: the largest body a fetch keeps, and room for the header.
std::size_t MaxSavedCopyFile();

// A time for people: "2026-12-17 00:12:03 UTC".
std::string FormatUtcTime(int64_t seconds);
// An age for people: "45 s", "12 min", "3 h", "5 days".
std::string FormatAge(int64_t seconds);

}  // namespace kaldo
