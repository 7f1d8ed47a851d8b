#pragma once
// The one owner of a Win32 kernel handle (file, event, thread) in the Windows backend. Windows-only: the
// backend's own files include it, nothing outside platform/ does.

#include <windows.h>

#include <utility>

namespace kaldo::win32 {

// Owns a kernel handle and closes it once. The API reports failure as NULL from some calls and as
// INVALID_HANDLE_VALUE from others, so both count as "no handle".
class TWinHandle {
 public:
  TWinHandle() = default;
  explicit TWinHandle(HANDLE handle) : handle_(handle) {}
  TWinHandle(const TWinHandle&) = delete;
  TWinHandle& operator=(const TWinHandle&) = delete;
  TWinHandle(TWinHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TWinHandle& operator=(TWinHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~TWinHandle() { Reset(); }

  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return Valid(); }
  HANDLE Get() const { return handle_; }
  void Reset(HANDLE handle = nullptr) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now, for a caller that must know whether the close succeeded (a written file is only whole
  // once its handle closed without error). False also when there was no handle.
  bool Close() {
    const bool closed = Valid() && CloseHandle(handle_) != FALSE;
    handle_ = nullptr;
    return closed;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace kaldo::win32
