#pragma once
// Test seam of the POSIX backend (platform-posix.cc). Production code never calls it.

#include <string>

namespace kaldo {

// Where DebugOutput sends its datagrams: the system logger's /dev/log unless a test listens elsewhere.
void SetSyslogSocketForTesting(const std::string& path);

}  // namespace kaldo
