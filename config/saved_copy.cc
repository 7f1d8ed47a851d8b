#include "config/saved_copy.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/http_budget.h"
#include "support/text.h"

namespace kaldo {

namespace {

constexpr char kMagic[] = "KALDO saved copy 1";
constexpr char kExtension[] = ".copy";
constexpr size_t kHashDigits = 16;
// A validator longer than this is not kept: no server needs more, and the header stays small.
constexpr size_t kMaxValidator = 1024;
// Room for the header: the magic line, an address (bounded like a validator, times a few) and the rest.
constexpr size_t kMaxHeader = 64 * 1024;

// FNV-1a, 64 bits: spreads addresses over file names, and tells a damaged body from a whole one. It is not
// a defence against someone who can write the user's files; nothing here is.
uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool IsHeaderValue(const std::string& value) {
  if (value.size() > kMaxValidator) return false;
  for (char c : value)
    if (IsAsciiControl(c)) return false;
  return true;
}

bool ParseDecimal(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::string SavedCopyFileName(const std::string& address) { return Hex64(Fnv1a64(address)) + kExtension; }

bool IsSavedCopyFileName(const std::string& name) {
  if (name.size() != kHashDigits + sizeof kExtension - 1 || name.compare(kHashDigits, std::string::npos, kExtension))
    return false;
  // The hash in lower-case hex digits, as SavedCopyFileName writes it.
  for (size_t i = 0; i < kHashDigits; ++i)
    if (HexDigitValue(name[i]) < 0 || AsciiLower(name[i]) != name[i]) return false;
  return true;
}

std::string EncodeSavedCopy(const TSavedCopy& copy) {
  auto validator = [](const std::string& value) { return IsHeaderValue(value) ? value : std::string(); };
  std::string out = kMagic;
  out += "\nAddress: " + copy.Address;
  out += "\nETag: " + validator(copy.ETag);
  out += "\nLast-Modified: " + validator(copy.LastModified);
  out += "\nFetched: " + std::to_string(copy.Fetched);
  out += "\nLength: " + std::to_string(copy.Body.size());
  out += "\nChecksum: " + Hex64(Fnv1a64(copy.Body));
  out += "\n\n";
  out += copy.Body;
  return out;
}

std::optional<TSavedCopy> DecodeSavedCopy(const std::string& bytes, std::string& problem) {
  const size_t headerEnd = bytes.find("\n\n");
  if (headerEnd == std::string::npos || headerEnd > kMaxHeader) {
    problem = "no header";
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at <= headerEnd;) {
    const size_t end = bytes.find('\n', at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  const char* const keys[] = {"Address", "ETag", "Last-Modified", "Fetched", "Length", "Checksum"};
  if (lines.size() != 1 + std::size(keys) || lines[0] != kMagic) {
    problem = "not a saved copy of this version";
    return std::nullopt;
  }
  std::string values[std::size(keys)];
  for (size_t i = 0; i < std::size(keys); ++i) {
    const std::string prefix = std::string(keys[i]) + ": ";
    const std::string& line = lines[i + 1];
    if (!line.starts_with(prefix) || !IsHeaderValue(line.substr(prefix.size())) ||
        line.size() - prefix.size() > kMaxValidator * 4) {
      problem = "a malformed " + std::string(keys[i]) + " line";
      return std::nullopt;
    }
    values[i] = line.substr(prefix.size());
  }
  TSavedCopy copy;
  copy.Address = values[0];
  copy.ETag = values[1];
  copy.LastModified = values[2];
  int64_t length = 0;
  if (!ParseDecimal(values[3], copy.Fetched) || !ParseDecimal(values[4], length) ||
      static_cast<uint64_t>(length) > kMaxResponseBody) {
    problem = "a malformed time or length";
    return std::nullopt;
  }
  const size_t bodyStart = headerEnd + 2;
  if (bytes.size() - bodyStart != static_cast<uint64_t>(length)) {
    problem = "the length does not match: " + std::to_string(bytes.size() - bodyStart) + " bytes instead of " +
              values[4];
    return std::nullopt;
  }
  copy.Body = bytes.substr(bodyStart);
  if (Hex64(Fnv1a64(copy.Body)) != values[5]) {
    problem = "the checksum does not match";
    return std::nullopt;
  }
  return copy;
}

size_t MaxSavedCopyFile() { return kMaxResponseBody + kMaxHeader + 1; }

std::string FormatUtcTime(int64_t seconds) {
  // Days since 1970 to a civil date (proleptic Gregorian), without the C library's time zone state.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t rest = seconds - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

std::string FormatAge(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

}  // namespace kaldo
