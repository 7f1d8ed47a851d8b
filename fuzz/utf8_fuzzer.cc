// UTF-8 and UTF-16 on arbitrary input: /URL= payload values are hostile bytes that the launcher reads as
// UTF-8, and command-line text may hold any 16-bit units.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/utf8.h"

using namespace kaldo;

namespace {

// A surrogate pair written as two three-byte sequences reads as the pair, which is then written as one
// four-byte sequence: the only text that does not come back byte for byte.
bool HasSplitPair(std::string_view bytes) {
  for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    if (b(0) == 0xED && b(1) >= 0xA0 && b(1) <= 0xAF && b(3) == 0xED && b(4) >= 0xB0 && b(4) <= 0xBF) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto wide = Utf8ToUtf16(bytes)) {
    const std::string again = Utf16ToUtf8(*wide);
    if (again != bytes && !HasSplitPair(bytes)) std::abort();
    if (Utf8ToUtf16(again) != wide) std::abort();
  }
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  if (Utf8ToUtf16(Utf16ToUtf8(units)) != units) std::abort();
  return 0;
}
