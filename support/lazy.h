#pragma once
// A value that is looked up when it is first needed, not when its holder is made. The settings of a run are
// of this kind: reading the cipher key or the user's regional settings costs a file or a system call that
// most launches never need, so they are asked for only when a password is deciphered or a float is shown.
//
// The lookup runs on the first Get, once; its value is kept for the holder's lifetime. A lookup that throws
// leaves nothing behind: the exception passes to that Get's caller, and the next Get asks again. The lookup
// must not call Get on its own holder. One thread at a time.
//
// Not copyable: a copy would either ask the lookup a second time or share a cache behind the holder's back;
// whoever needs the value holds a reference to the one holder.

#include <functional>
#include <optional>
#include <utility>

namespace kaldo {

template <typename T>
class TLazy {
 public:
  // A value looked up by lookup on the first Get.
  explicit TLazy(std::function<T()> lookup) : lookup_(std::move(lookup)) {}
  // A value known from the start; nothing is looked up.
  explicit TLazy(T value) : value_(std::move(value)) {}
  TLazy(const TLazy&) = delete;
  TLazy& operator=(const TLazy&) = delete;

  // The value, looked up now when it is not known yet. Const, since when a value is looked up does not
  // change what it is.
  const T& Get() const {
    if (!value_) value_.emplace(lookup_());
    return *value_;
  }

 private:
  std::function<T()> lookup_;
  mutable std::optional<T> value_;
};

}  // namespace kaldo
