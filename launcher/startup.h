#pragma once
// The start-up that the launcher and every stubctl command share: everything that happens before a launch
// plan is resolved, in one place, so that an administrator's stubctl sees the settings the stub uses.
//
// It takes the start-up environment (the platform's snapshot, from which the launcher locates its own
// configuration however /SET and /URL= change the running environment), and holds the run's settings
// (config/settings.h): the cipher key of stored passwords and the user's number format. Those two are
// read when first used, not here, so a local launch that deciphers nothing and shows no float to people
// reads neither; where they are read from is fixed here. Each start-up has settings of its own.

#include <memory>

#include "config/settings.h"
#include "platform/platform.h"

namespace kaldo {

class TStartup {
 public:
  // The start-up of a program of this build: the platform over the process's argc/argv.
  TStartup(int argc, char** argv) : TStartup(CreateSystemPlatform(argc, argv)) {}
  // The start-up over a platform the caller keeps (tests).
  explicit TStartup(TPlatform& platform);
  TStartup(const TStartup&) = delete;
  TStartup& operator=(const TStartup&) = delete;

  TPlatform& Platform() const { return platform_; }
  // The settings of the run, for everything that the start-up hands the platform to.
  const TSettings& Settings() const { return settings_; }

 private:
  explicit TStartup(std::unique_ptr<TPlatform> platform);

  std::unique_ptr<TPlatform> owned_;
  TPlatform& platform_;
  TSettings settings_;  // looks up through platform_: declared after it, so destroyed before it
};

}  // namespace kaldo
