#pragma once
// What the loads of one Web INI tree share. The root of a tree owns one session; every file the tree loads,
// local or fetched, is loaded through it, so that settings that apply to every load of a launch and the
// accounts that span them live in one place instead of in process-wide state.

#include <cstddef>

namespace kaldo {

// Bounds of everything one launch loads, local and remote together: past either one a load delivers
// nothing (the file reads as empty) and a warning says so, once per bound. Every cached file stays in
// memory until the launch ends, so these two bound what the configuration can make the launcher hold.
inline constexpr size_t kMaxLoadedBytes = size_t{64} << 20;
inline constexpr int kMaxLoadedFiles = 256;

struct TLoadSession {
  // The accounts of the loads so far. A load counts as a file once it reaches its source (an existing
  // local file, or any address), delivered or not; the bytes are those it delivered, as decoded.
  int FilesLoaded = 0;
  size_t BytesLoaded = 0;
  bool FileBoundWarned = false;
  bool ByteBoundWarned = false;
};

}  // namespace kaldo
