// The text cipher on arbitrary input. The first 24 bytes pick a key text (each byte one alphabet
// character), the rest is the text. Deciphering anything must not fail; enciphering must give 2 (L + 1)
// characters that decipher to the text again, byte for byte; the byte-to-text form must read back as the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/security.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "cipher: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kaldo;
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (size < 24) {
    (void)TSecurity().Decrypt(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  std::string keyText;
  for (size_t i = 0; i < 24; ++i) keyText += kAlphabet[data[i] % 64];
  const std::string_view text(reinterpret_cast<const char*>(data + 24), size - 24);
  const TSecurity security(keyText);
  if (!security.HasKey()) Fail("a key text of 24 alphabet characters gives no key");

  (void)security.Decrypt(text);
  const std::string cipher = security.Encrypt(text);
  if (cipher.size() != 2 * (text.size() + 1)) Fail("cipher text of the wrong length");
  if (cipher.find_first_not_of(kAlphabet) != std::string::npos) Fail("cipher text outside the alphabet");
  if (security.Decrypt(cipher) != text) Fail("round trip changed the text");

  const TDynamicByteArray bytes(text.begin(), text.end());
  if (TextToBytes(BytesToText(bytes)) != bytes) Fail("bytes to text and back changed the bytes");
  if (DecryptBytes(StringToBytes(keyText), EncryptBytes(StringToBytes(keyText), bytes)) != bytes)
    Fail("byte cipher is not its own inverse");
  return 0;
}
