/*
 * Turns a password into storable text and back. Encrypt appends a 0 byte, enciphers the bytes from
 * last to first and writes two characters per byte; Decrypt runs the same steps backwards and
 * accepts the result only if that 0 byte reappears. The key comes from a one-line file by way of
 * ReadCipher, and any failure on that path ends in an object without a key, whose texts are all
 * empty.
 */
#include "config/security.h"

#include "platform/folders.h"
#include "platform/platform.h"
#include "support/exceptions.h"
#include "support/path.h"
#include "support/text.h"

namespace kaldo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The character's value in the alphabet, or -1.
int Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The shift of the first byte; later shifts follow from the cipher bytes themselves.
int FirstShift(const TDynamicByteArray& key) { return key[0] % 7 + 1; }

}  // namespace

TDynamicByteArray StringToBytes(std::string_view text) {
  TDynamicByteArray bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::string BytesToString(const TDynamicByteArray& bytes) {
  if (bytes.empty() || bytes.back() != 0) return std::string();
  return std::string(bytes.begin(), bytes.end() - 1);
}

std::string BytesToText(const TDynamicByteArray& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t x : bytes) {
    // The quotient is at most 3, so the second character is one of A to D: 182 gives 54 and 2,
    // written "2C".
    text += kAlphabet[x % 64];
    text += kAlphabet[x / 64];
  }
  return text;
}

TDynamicByteArray TextToBytes(std::string_view text) {
  std::vector<int> digits;
  digits.reserve(text.size());
  for (char c : text) {
    const int d = Digit(c);
    if (d >= 0) digits.push_back(d);
  }
  // A lone digit counts only when a skipped character stands before it: "B" gives no bytes, " B"
  // gives the byte 1.
  if (digits.empty() || (digits.size() == 1 && Digit(text.front()) >= 0)) return {};
  TDynamicByteArray bytes;
  bytes.reserve(digits.size() / 2 + 1);
  size_t i = 0;
  if (digits.size() % 2 == 1) bytes.push_back(static_cast<uint8_t>(digits[i++]));
  // The sum is at most 4095 and only its low 8 bits stay, so "AE", 0 + 64 * 4 = 256, becomes 0.
  for (; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>((digits[i] + 64 * digits[i + 1]) % 256));
  return bytes;
}

uint8_t RotateRight(uint8_t x, int n) {
  if (n <= 0) return x;
  n %= 8;
  if (n == 0) return x;
  // The shift to the left works on an int; the cast drops what passed bit 7. 0x81 by 1 gives
  // 0x40C0, hence 0xC0.
  return static_cast<uint8_t>((x >> n) | (x << (8 - n)));
}

TDynamicByteArray EncryptBytes(const TDynamicByteArray& key, const TDynamicByteArray& data) {
  // Must come before FirstShift, which reads key[0], and before the remainder by key.size().
  if (data.empty() || key.empty()) return {};
  const size_t n = data.size();
  TDynamicByteArray out(n);
  int s = FirstShift(key);
  for (size_t i = 0; i < n; ++i) {
    out[i] = RotateRight(static_cast<uint8_t>(key[i % key.size()] ^ data[n - 1 - i]), s);
    // The next shift, 0 to 6, depends on the cipher byte just made, which the decipherer also has.
    // After byte 182 with shift 2 it is (182 xor 2) mod 7 = 5.
    s = (out[i] ^ s) % 7;
  }
  return out;
}

TDynamicByteArray DecryptBytes(const TDynamicByteArray& key, const TDynamicByteArray& cipher) {
  if (cipher.empty() || key.empty()) return {};
  const size_t n = cipher.size();
  TDynamicByteArray out(n);
  int s = FirstShift(key);
  for (size_t i = 0; i < n; ++i) {
    // Rotating by s and then by 8 - s is a full turn. For s = 0 the count is 8, which RotateRight
    // treats as no rotation.
    out[n - 1 - i] = static_cast<uint8_t>(RotateRight(cipher[i], 8 - s) ^ key[i % key.size()]);
    s = (cipher[i] ^ s) % 7;
  }
  return out;
}

bool IsCipherKeyText(std::string_view text) {
  // TextToBytes would skip foreign characters and yield a shorter key; exactly 24 digits make
  // exactly 12 bytes.
  if (text.size() != 24) return false;
  for (char c : text)
    if (Digit(c) < 0) return false;
  return true;
}

TSecurity::TSecurity(std::string_view keyText) {
  if (IsCipherKeyText(keyText)) key_ = TextToBytes(keyText);
}

std::string TSecurity::Encrypt(std::string_view plain) const {
  if (!HasKey()) return std::string();
  return BytesToText(EncryptBytes(key_, StringToBytes(plain)));
}

std::string TSecurity::Decrypt(std::string_view cipher) const {
  if (!HasKey()) return std::string();
  return BytesToString(DecryptBytes(key_, TextToBytes(cipher)));
}

std::string CipherKeyPath(TPlatform& platform) { return PathJoin(MachineDataFolder(platform), "KALDO\\cipher.key"); }

std::optional<std::string> ReadCipherKeyText(TPlatform& platform, const std::string& path) {
  if (!platform.FileExists(path)) return std::nullopt;
  std::optional<std::string> content;
  try {
    content = platform.ReadFile(path);
    if (!content) return std::nullopt;  // a pipe, a device or a file far too large for a key
  } catch (const EFOpenError&) {
    // A key that cannot be read is a key that is not there: stored passwords count as empty.
    return std::nullopt;
  }
  // Only the ends are trimmed, so a second line stays in the text and fails the length check.
  std::string keyText(TrimControlAndSpace(*content));
  if (!IsCipherKeyText(keyText)) return std::nullopt;
  return keyText;
}

TSecurity ReadCipher(TPlatform& platform, const std::string& path) {
  const auto keyText = ReadCipherKeyText(platform, path);
  return keyText ? TSecurity(*keyText) : TSecurity();
}

}  // namespace kaldo
