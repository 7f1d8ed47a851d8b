#pragma once
// The settings of one run that come from the installation and the user rather than from the launcher's
// configuration files: the cipher of stored passwords (the proxy password) and the user's number format.
// The start-up owns the one object of a run (launcher/startup.h) and passes it to what needs it; nothing
// keeps a copy.
//
// Each setting is looked up on its first use, once: reading the key file or the regional settings costs a
// file or a system call that most launches never need. Where each comes from is the start-up's choice.

#include <functional>
#include <utility>

#include "config/security.h"
#include "data/number_text.h"
#include "support/lazy.h"

namespace kaldo {

class TSettings {
 public:
  // No key (every stored password reads as empty) and "." as the decimal separator: the settings of an
  // installation that has none (tests, fuzzers, benchmarks).
  TSettings() : TSettings(TSecurity(), TFormatSettings()) {}
  // Settings known from the start.
  TSettings(TSecurity cipher, TFormatSettings userFormat) : cipher_(std::move(cipher)), userFormat_(userFormat) {}
  // Settings looked up on first use, each by its own lookup.
  TSettings(std::function<TSecurity()> cipher, std::function<TFormatSettings()> userFormat)
      : cipher_(std::move(cipher)), userFormat_(std::move(userFormat)) {}
  TSettings(const TSettings&) = delete;
  TSettings& operator=(const TSettings&) = delete;

  // The cipher of stored passwords; the first call looks the key up.
  const TSecurity& Cipher() const { return cipher_.Get(); }
  // The user's number format, for the float texts of the dynamic values; looked up where a float needs it.
  const TUserFormat& UserFormat() const { return userFormat_; }

 private:
  TLazy<TSecurity> cipher_;
  TUserFormat userFormat_;
};

}  // namespace kaldo
