#pragma once
// The reversible text cipher in which the suite stores passwords (the proxy password in the registry).
//
// A stored cipher text can be read back only by code that follows its text form to the bit: the Base64
// alphabet (but not Base64 itself), two characters per byte (low six bits first, then the top two bits),
// the bytes enciphered from the last to the first with a rotating key stream. The cipher itself (the byte
// and text functions and TSecurity) is pure; only the key file's functions below touch the platform.
// Nothing throws.
//
// The key is a setting of the installation: 24 alphabet characters in the one-line file KALDO\cipher.key
// under the machine data folder of the start-up environment, read once, when the first stored password is
// deciphered (the start-up's settings, config/settings.h). Without a valid key there is no cipher:
// Decrypt gives the empty text for every input and Encrypt gives the empty text (which deciphers to the
// empty text under any key), so a stored password simply counts as empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldo {

class TPlatform;

using TDynamicByteArray = std::vector<uint8_t>;

// The string's bytes followed by one 0 byte (L + 1 bytes).
TDynamicByteArray StringToBytes(std::string_view text);
// The first N - 1 bytes (inner 0 bytes kept) when the last byte is 0; otherwise (also for no bytes) empty.
std::string BytesToString(const TDynamicByteArray& bytes);
// Two alphabet characters per byte: the digit x mod 64, then the digit x div 64 (one of "ABCD").
std::string BytesToText(const TDynamicByteArray& bytes);
// The digits of the text's alphabet characters (all other characters skipped), paired from the end:
// an even count gives (d1 + 64 d2) mod 256, (d3 + 64 d4) mod 256, ...; an odd count gives d1 by itself
// first. No bytes for no digits, or for one digit whose character is the text's first character.
TDynamicByteArray TextToBytes(std::string_view text);
// x rotated right by n mod 8 places; a count <= 0 leaves x unchanged.
uint8_t RotateRight(uint8_t x, int n);
// Enciphers data under key; the result has as many bytes as data. An empty key gives no bytes.
TDynamicByteArray EncryptBytes(const TDynamicByteArray& key, const TDynamicByteArray& data);
// The exact inverse of EncryptBytes under the same key. An empty key gives no bytes.
TDynamicByteArray DecryptBytes(const TDynamicByteArray& key, const TDynamicByteArray& cipher);

// True for exactly 24 characters of the alphabet (A-Z, a-z, 0-9, "+", "/").
bool IsCipherKeyText(std::string_view text);

class TSecurity {
 public:
  // No key: Encrypt and Decrypt give the empty text.
  TSecurity() = default;
  // The key of keyText when IsCipherKeyText(keyText); otherwise no key.
  explicit TSecurity(std::string_view keyText);

  bool HasKey() const { return !key_.empty(); }
  // The cipher text of plain: 2 (L + 1) characters. Empty without a key.
  std::string Encrypt(std::string_view plain) const;
  // The plain text of a cipher text; characters outside the alphabet are ignored. Empty without a key,
  // and for a text that was not made under this key (unless its last deciphered byte happens to be 0).
  std::string Decrypt(std::string_view cipher) const;

 private:
  TDynamicByteArray key_;  // 12 bytes, or none
};

// Where the installation keeps its key text: KALDO\cipher.key under the machine data folder of the
// start-up environment.
std::string CipherKeyPath(TPlatform& platform);

// The key text in the file at path (CipherKeyPath for the installation's), surrounding white space and line
// ends removed; nullopt when the file is missing, cannot be read, or does not hold exactly 24 alphabet
// characters.
std::optional<std::string> ReadCipherKeyText(TPlatform& platform, const std::string& path);

// The cipher of the key text in the file at path (ReadCipherKeyText); without a key when it gives none.
TSecurity ReadCipher(TPlatform& platform, const std::string& path);

}  // namespace kaldo
