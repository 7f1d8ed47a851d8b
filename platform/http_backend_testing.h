#pragma once
// Test seam of the HTTP backends (http-posix.cc, http-win32.cc). Production code never calls it.

namespace kaldo {

// The longest wait for each read from the server, 90 seconds unless a test shortens it to see a stalled
// server give up in reasonable time. Applies to clients whose Get starts afterwards.
void SetHttpReadTimeoutForTesting(int seconds);

}  // namespace kaldo
