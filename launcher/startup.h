#pragma once
// The start-up that the launcher and every stubctl command share: everything that happens before a launch
// plan is resolved, in one place, so that an administrator's stubctl sees the settings the stub uses.
//
// It takes the start-up environment (the platform's snapshot, from which the launcher locates its own
// configuration however /SET and /URL= change the running environment), and names where the process-wide
// settings come from: the cipher key of stored passwords and the user's number format. Those two are
// read when first used, not here, so a local launch that deciphers nothing and shows no float to people
// reads neither; where they are read from is fixed here.

#include <memory>

#include "platform/platform.h"

namespace kaldo {

class TStartup {
 public:
  // The start-up of a program of this build: the platform over the process's argc/argv.
  TStartup(int argc, char** argv) : TStartup(CreateSystemPlatform(argc, argv)) {}
  // The start-up over a platform the caller keeps (tests).
  explicit TStartup(TPlatform& platform);
  // Forgets the settings' sources and what they gave, so nothing refers to the platform afterwards.
  ~TStartup();
  TStartup(const TStartup&) = delete;
  TStartup& operator=(const TStartup&) = delete;

  TPlatform& Platform() const { return platform_; }

 private:
  explicit TStartup(std::unique_ptr<TPlatform> platform);

  std::unique_ptr<TPlatform> owned_;
  TPlatform& platform_;
};

}  // namespace kaldo
