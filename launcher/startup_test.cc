#include "launcher/startup.h"

#include <gtest/gtest.h>

#include "data/number_text.h"
#include "launcher/prepass.h"
#include "platform/fake_platform.h"

namespace kaldo {
namespace {

constexpr char kKey[] = "abcdefghijklmnopqrstuvwx";
constexpr char kPassUnderKey[] = "2C5BtBEAkC";  // "pass" under kKey
constexpr char kKeyPath[] = "C:\\ProgramData\\KALDO\\cipher.key";

// Counts how often the user's regional settings are looked up.
class CountingPlatform : public FakePlatform {
 public:
  char UserDecimalSeparator() override {
    ++SeparatorReads;
    return DecimalSeparator;
  }
  int SeparatorReads = 0;
};

class StartupTest : public testing::Test {
 protected:
  StartupTest() {
    p.StartupEnv["ProgramData"] = "C:\\ProgramData";
    p.Env = p.StartupEnv;
    p.Files[kKeyPath] = std::string(kKey) + "\r\n";
  }
  CountingPlatform p;
};

TEST_F(StartupTest, CipherKeyIsReadOnFirstDecipherOnly) {
  const TStartup startup(p);
  EXPECT_EQ(p.FileReads[kKeyPath], 0) << "a launch that deciphers nothing reads no key";
  EXPECT_EQ(startup.Settings().Cipher().Decrypt(kPassUnderKey), "pass");
  EXPECT_EQ(startup.Settings().Cipher().Decrypt(kPassUnderKey), "pass");
  EXPECT_EQ(p.FileReads[kKeyPath], 1);
}

TEST_F(StartupTest, CipherKeyPlaceIsTakenAtStartup) {
  const TStartup startup(p);
  // Whatever happens to the environment before the first decipher, the key comes from where the start-up
  // environment put it.
  p.StartupEnv["ProgramData"] = p.Env["ProgramData"] = "D:\\Elsewhere";
  p.Files["D:\\Elsewhere\\KALDO\\cipher.key"] = "bcdefghijklmnopqrstuvwxy";
  EXPECT_EQ(startup.Settings().Cipher().Decrypt(kPassUnderKey), "pass");
  EXPECT_EQ(p.FileReads.count("D:\\Elsewhere\\KALDO\\cipher.key"), 0u);
}

TEST_F(StartupTest, DecimalSeparatorIsReadWhenAFloatIsShownOnly) {
  p.DecimalSeparator = ',';
  const TStartup startup(p);
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the assignments made, in order
    int reads;         // lookups of the regional settings so far
  };
  const Case cases[] = {
      {{"/SET", "A=1.5"}, "A=1.5;", 0},
      {{"/URL=x///{\"a\":\"B=2.5\",\"i\":3}"}, "B=2.5;3=;", 0},
      {{"/URL=x///{\"f\":1.5}"}, "1,5=;", 1},
      {{"/URL=x///{\"f\":-0.25,\"g\":1e300}"}, "-0,25=;1E300=;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> tokens{"prog"};
    tokens.insert(tokens.end(), c.args.begin(), c.args.end());
    std::string got;
    for (const TAssignment& a : ComputePrepass(tokens, startup.Settings().UserFormat()).Assignments)
      got += a.Name + "=" + a.Value + ";";
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(p.SeparatorReads, c.reads);
  }
}

TEST_F(StartupTest, EachStartupHoldsItsOwnSettings) {
  p.DecimalSeparator = ',';
  const TStartup first(p);
  EXPECT_EQ(first.Settings().Cipher().Decrypt(kPassUnderKey), "pass");
  EXPECT_EQ(FloatToText(1.5, first.Settings().UserFormat().Get()), "1,5");

  // A second start-up reads the key and the separator again, and what it finds is its own.
  p.Files[kKeyPath] = "bcdefghijklmnopqrstuvwxy";
  p.DecimalSeparator = ';';
  const TStartup second(p);
  EXPECT_EQ(second.Settings().Cipher().Decrypt(kPassUnderKey), "");
  EXPECT_EQ(FloatToText(1.5, second.Settings().UserFormat().Get()), "1;5");
  EXPECT_EQ(p.FileReads[kKeyPath], 2);
  EXPECT_EQ(p.SeparatorReads, 2);

  // The first keeps what it read, without reading again.
  EXPECT_EQ(first.Settings().Cipher().Decrypt(kPassUnderKey), "pass");
  EXPECT_EQ(FloatToText(1.5, first.Settings().UserFormat().Get()), "1,5");
  EXPECT_EQ(p.FileReads[kKeyPath], 2);
  EXPECT_EQ(p.SeparatorReads, 2);
}

}  // namespace
}  // namespace kaldo
