#include "launcher/startup.h"

#include "data/number_text.h"
#include "platform/platform.h"
#include "config/security.h"

namespace kaldo {

namespace {

void NameSources(TPlatform& platform) {
  // Only a fetch through a proxy with a stored password deciphers anything. The key file's place is taken
  // now, from the start-up environment; the file is read on the first decipher.
  SetGlobalSecurityKeySource(
      [&platform, path = CipherKeyPath(platform)] { return ReadCipherKeyText(platform, path); });
  // Floats become text for people only where a /URL= payload carries one, so the user's regional settings
  // are looked up then. That happens while the pre-pass works out its assignments, before it sets any, so
  // the settings are those the process was started with.
  SetUserFormatSettingsSource(
      [&platform](TFormatSettings& settings) { settings.DecimalSeparator = platform.UserDecimalSeparator(); });
}

}  // namespace

TStartup::TStartup(std::unique_ptr<TPlatform> platform) : owned_(std::move(platform)), platform_(*owned_) {
  NameSources(platform_);
}

TStartup::TStartup(TPlatform& platform) : platform_(platform) { NameSources(platform_); }

TStartup::~TStartup() {
  SetGlobalSecurityKeySource(nullptr);
  GlobalSecurity() = TSecurity();
  SetUserFormatSettingsSource(nullptr);
  UserFormatSettings() = TFormatSettings();
}

}  // namespace kaldo
