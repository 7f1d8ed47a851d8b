#include "launcher/startup.h"

#include "config/security.h"
#include "data/number_text.h"
#include "platform/platform.h"

namespace kaldo {

namespace {

// Only a fetch through a proxy with a stored password deciphers anything. The key file's place is taken
// now, from the start-up environment; the file is read on the first decipher.
std::function<TSecurity()> KeyFileCipher(TPlatform& platform) {
  return [&platform, path = CipherKeyPath(platform)] { return ReadCipher(platform, path); };
}

// Floats become text for people only where a /URL= payload carries one, so the user's regional settings
// are looked up then. That happens while the pre-pass works out its assignments, before it sets any, so
// the settings are those the process was started with.
std::function<TFormatSettings()> SystemUserFormat(TPlatform& platform) {
  return [&platform] {
    TFormatSettings format;
    format.DecimalSeparator = platform.UserDecimalSeparator();
    return format;
  };
}

}  // namespace

TStartup::TStartup(std::unique_ptr<TPlatform> platform)
    : owned_(std::move(platform)),
      platform_(*owned_),
      settings_(KeyFileCipher(platform_), SystemUserFormat(platform_)) {}

TStartup::TStartup(TPlatform& platform)
    : platform_(platform), settings_(KeyFileCipher(platform_), SystemUserFormat(platform_)) {}

}  // namespace kaldo
