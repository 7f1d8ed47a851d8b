/*
 * Fixes the stored form of passwords layer by layer: digits and bytes, the terminator, the
 * rotation, then whole cipher texts and finally the key file on a fake platform. Known texts are
 * compared literally as well as round-tripped, because a change made to both directions alike
 * would still round-trip while stored passwords became unreadable. Most tests use the key kKey and
 * its text for "pass", 2C5BtBEAkC, which ties the key file tests to the cipher tests.
 */
#include "config/security.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace kaldo {
namespace {

// 24 alphabet characters, so 12 key bytes. The first is "ab": (26 + 64 * 27) mod 256 = 218.
constexpr char kKey[] = "abcdefghijklmnopqrstuvwx";

TEST(TextToBytes, PairsDigitsFromTheEnd) {
  struct Case {
    std::string text;
    TDynamicByteArray want;
  };
  const Case cases[] = {
      {"", {}},
      {"B", {}},         // the only alphabet character is the first one
      {" B", {1}},       // ... but after a skipped character it is a byte by itself
      {"==", {}},
      {"BA", {1}},       // low digit first
      {"AB", {64}},
      {"/D", {255}},     // 63 + 64 * 3
      {"AE", {0}},       // 64 * 4 wraps
      {"//", {255}},     // (63 + 64 * 63) mod 256
      {"CBA", {2, 1}},   // odd: the first digit stands alone
      {"C AB", {2, 64}}, // odd after skipping the space
      {"B A\r\n=", {1}},
      {"ba", {155}},    // (27 + 64 * 26) mod 256: letters are case-sensitive
      {"Ba", {129}},
      {"+/", {254}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(TextToBytes(c.text), c.want);
  }
}

TEST(BytesToText, TwoCharactersPerByteLowDigitFirst) {
  EXPECT_EQ(BytesToText({}), "");
  // Read in pairs: 63 is "/A", 64 is "AB", 255 is "/D" and 128 is "AC".
  EXPECT_EQ(BytesToText({0, 1, 63, 64, 255, 128}), "AABA/AAB/DAC");
  for (int x = 0; x < 256; ++x) {
    const TDynamicByteArray b{static_cast<uint8_t>(x)};
    const std::string text = BytesToText(b);
    SCOPED_TRACE(x);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(std::string("ABCD").find(text[1]), std::string::npos);
    // The two functions are inverse for a single byte only because both put the low digit first.
    EXPECT_EQ(TextToBytes(text), b);
  }
}

TEST(StringBytes, TerminatorRules) {
  EXPECT_EQ(StringToBytes(""), TDynamicByteArray{0});
  // The explicit length 3 keeps the inner 0 byte; built from the literal alone, the string would
  // end after "a".
  EXPECT_EQ(StringToBytes(std::string("a\0b", 3)), (TDynamicByteArray{'a', 0, 'b', 0}));
  EXPECT_EQ(BytesToString({}), "");
  EXPECT_EQ(BytesToString({0}), "");
  EXPECT_EQ(BytesToString({'a', 0, 'b', 0}), std::string("a\0b", 3));
  EXPECT_EQ(BytesToString({'a', 'b'}), "");  // no terminator: not a text
}

TEST(RotateRight, CountRules) {
  struct Case {
    uint8_t x;
    int n;
    uint8_t want;
  };
  // Counts wrap at 8, so 9 acts as 1. A negative count is no rotation to the left: -9 leaves the
  // byte as it is.
  const Case cases[] = {{0b10000001, 1, 0b11000000}, {0b11011010, 2, 0b10110110}, {0x12, 4, 0x21},
                        {0x81, 7, 0x03},             {0x81, 8, 0x81},             {0x81, 9, 0xC0},
                        {0x81, 0, 0x81},             {0x81, -1, 0x81},            {0x81, -9, 0x81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << int(c.x) << " n " << c.n);
    EXPECT_EQ(RotateRight(c.x, c.n), c.want);
  }
}

TEST(CipherBytes, EmptyInputOrKeyGivesNothing) {
  const TDynamicByteArray key = TextToBytes(kKey);
  EXPECT_TRUE(EncryptBytes(key, {}).empty());
  EXPECT_TRUE(DecryptBytes(key, {}).empty());
  // An empty key has no first byte to take a shift from, so it has to give an empty result rather
  // than be read.
  EXPECT_TRUE(EncryptBytes({}, {1, 2}).empty());
  EXPECT_TRUE(DecryptBytes({}, {1, 2}).empty());
}

// Texts stored by the suite must keep deciphering, so the exact form is pinned. The first pair worked by
// hand: key byte 0 is 218 ("ab"), shift 218 mod 7 + 1 = 2; the terminator 0 xor 218 rotated right by 2 is
// 182 = 54 + 64 * 2, "2" then "C".
TEST(TSecurity, KnownCipherTexts) {
  struct Case {
    std::string key, plain, cipher;
  };
  // The second key starts with "q7", (42 + 64 * 59) mod 256 = 234, so its first shift is 234 mod 7
  // + 1 = 4. The terminator 0 xor 234 is 0xEA, rotated by 4 it is 0xAE = 46 + 64 * 2, which is
  // "uC".
  const Case cases[] = {
      {kKey, "", "2C"},
      {kKey, "pass", "2C5BtBEAkC"},
      {kKey, "Geheim!", "2CrDzCQCDDgBwBlD"},
      {"q7vz3kfa9m2xw8cn5ptr4hgd", "", "uC"},
      {"q7vz3kfa9m2xw8cn5ptr4hgd", "s3cret", "uCmDlAvBvBqAaA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + c.key + " plain \"" + c.plain + "\"");
    const TSecurity security(c.key);
    EXPECT_EQ(security.Encrypt(c.plain), c.cipher);
    EXPECT_EQ(security.Decrypt(c.cipher), c.plain);
  }
}

// The terminator is enciphered first, with nothing but the first key byte and the shift taken from
// it. The first two characters are therefore the same for every plain text under one key, and even
// the empty text takes two characters.
TEST(TSecurity, LengthAndFixedFirstPair) {
  const TSecurity security(kKey);
  const std::string first = security.Encrypt("").substr(0, 2);
  for (const std::string plain : {"", "x", "a longer password with spaces", "\xFF\xFE"}) {
    SCOPED_TRACE(plain);
    const std::string cipher = security.Encrypt(plain);
    EXPECT_EQ(cipher.size(), 2 * (plain.size() + 1));
    EXPECT_EQ(cipher.substr(0, 2), first);
  }
}

TEST(TSecurity, RoundTripsEveryByteValue) {
  const TSecurity security(kKey);
  // In this order the 0 byte comes first; reversed, it stands right before the terminator, where
  // removing more than one 0 byte at the end would lose it.
  std::string all;
  for (int x = 0; x < 256; ++x) all += static_cast<char>(x);
  // Every byte at every position of the 12-byte key cycle, zeros inside and at both ends.
  for (const std::string& plain :
       {all, std::string(all.rbegin(), all.rend()), std::string(1, '\0'), std::string(3, '\0') + "x"}) {
    EXPECT_EQ(security.Decrypt(security.Encrypt(plain)), plain);
  }
  for (int x = 0; x < 256; ++x) {
    const std::string plain(1, static_cast<char>(x));
    EXPECT_EQ(security.Decrypt(security.Encrypt(plain)), plain) << "byte " << x;
  }
}

TEST(TSecurity, DecryptReadsLikeTheStoredForm) {
  const TSecurity security(kKey);
  const std::string cipher = security.Encrypt("pass");  // "2C5BtBEAkC"
  EXPECT_EQ(security.Decrypt(" 2C5B\r\ntBE Ak=C\n"), "pass");  // outside the alphabet: ignored
  // "T" is digit 19 where "t" is 45, so the third cipher byte changes, and with it the shift of
  // the byte after it.
  EXPECT_NE(security.Decrypt("2C5BTBEAkC"), "pass");             // other case, other digit
  EXPECT_EQ(security.Decrypt(""), "");
  EXPECT_EQ(security.Decrypt("B"), "");
  // Unlike "B", this gives one byte, 1. Rotated right by 6 it is 4, and 4 xor 218 is 222: no
  // terminator, so no text.
  EXPECT_EQ(security.Decrypt(" B"), "");
  // The other key starts with byte 27 and shift 7. The first cipher byte, 182, rotated right by 1
  // is 91, and 91 xor 27 is 64, not the 0 that ends a text.
  EXPECT_EQ(TSecurity("bcdefghijklmnopqrstuvwxy").Decrypt(cipher), "");  // another key
}

// The keys are empty, one character short, one too long, and twice of the right length with one
// character outside the alphabet. A rejected key has to leave the object without any key, not with
// a shortened one.
TEST(TSecurity, NoKeyGivesEmptyTexts) {
  for (const std::string key : {"", "abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvwxy",
                                "abcdefghijklmnopqrstuvw=", "abcdefghijklm opqrstuvwx"}) {
    SCOPED_TRACE("key \"" + key + "\"");
    const TSecurity security(key);
    EXPECT_FALSE(security.HasKey());
    EXPECT_EQ(security.Encrypt("pass"), "");
    EXPECT_EQ(security.Decrypt("2C5BtBEAkC"), "");
  }
  EXPECT_TRUE(TSecurity("ABCDEFGHIJKLMNOPQRSTUV+/").HasKey());
}

// Each test starts with a new platform whose start-up environment names the data folder. kPath
// spells out the expected file name, so that a change in CipherKeyPath shows up here.
class CipherKeyFile : public testing::Test {
 protected:
  void SetUp() override { platform.StartupEnv["ProgramData"] = "C:\\ProgramData"; }
  static constexpr char kPath[] = "C:\\ProgramData\\KALDO\\cipher.key";
  FakePlatform platform;
};

TEST_F(CipherKeyFile, ReadsTheOneLineOfTheStartupDataFolder) {
  struct Case {
    std::string content;
    bool good;
  };
  // White space around the key is accepted, but 23 or 25 characters, a second line, or "=" in
  // place of one character give no key.
  const Case cases[] = {
      {std::string(kKey), true},
      {std::string(kKey) + "\r\n", true},
      {std::string(kKey) + "\n", true},
      {"", false},
      {"\r\n", false},
      {std::string(kKey).substr(1) + "\r\n", false},
      {std::string(kKey) + "y\r\n", false},
      {std::string(kKey) + "\r\n" + kKey + "\r\n", false},
      {std::string(kKey).substr(0, 12) + "=" + std::string(kKey).substr(13), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("content \"" + c.content + "\"");
    platform.Files[kPath] = c.content;
    const TSecurity cipher = ReadCipher(platform, CipherKeyPath(platform));
    EXPECT_EQ(cipher.HasKey(), c.good);
    // Deciphering a known text shows that the right key was read, which HasKey alone would not.
    EXPECT_EQ(cipher.Decrypt("2C5BtBEAkC"), c.good ? "pass" : "");
  }
}

TEST_F(CipherKeyFile, MissingOrUnreadableMeansNoKey) {
  EXPECT_FALSE(ReadCipher(platform, CipherKeyPath(platform)).HasKey());
  platform.LockedFiles.insert(kPath);
  EXPECT_FALSE(ReadCipher(platform, CipherKeyPath(platform)).HasKey());
}

// Both folders hold a valid key, so the deciphered text tells which file was used: under the key
// in D:\Elsewhere the same cipher text gives the empty text.
TEST_F(CipherKeyFile, RunningEnvironmentDoesNotMoveIt) {
  platform.Files[kPath] = kKey;
  platform.Env["ProgramData"] = "D:\\Elsewhere";
  platform.Files["D:\\Elsewhere\\KALDO\\cipher.key"] = "bcdefghijklmnopqrstuvwxy";
  EXPECT_EQ(CipherKeyPath(platform), kPath);
  EXPECT_EQ(ReadCipher(platform, CipherKeyPath(platform)).Decrypt("2C5BtBEAkC"), "pass");
}

}  // namespace
}  // namespace kaldo
