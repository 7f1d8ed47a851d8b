#include "config/mem_ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "support/text.h"

namespace kaldo {
namespace {

using namespace std::string_literals;

constexpr char kMissing[] = "<missing>";

TEST(MemIniFileTest, TextRules) {
  struct Case {
    std::string text;
    std::string section, ident;
    std::string want;  // kMissing: the read yields its default
  };
  const Case cases[] = {
      {"[S]\nA=1", "S", "A", "1"},
      {"[Init]\nkey=v", "INIT", "KEY", "v"},
      {"[ INIT ]\n  A  =  x y  \n", "INIT", "A", "x y"},
      {"[S]\nA=\n", "S", "A", ""},
      {"[S]\nA=b=c", "S", "A", "b=c"},
      {"[S]\nA=\"x\" \\n", "S", "A", "\"x\" \\n"},
      {"[S]\nA=\xE4\xFC\x80", "S", "A", "\xE4\xFC\x80"},
      {"[S]\n\t A\x01 =\x1F v \x7F\x20\x05", "S", "A", "v \x7F"},
      {"[]\nA=1", "", "A", "1"},
      {"[S]\n=v", "S", "", "v"},
      // Comments, text before the first header, lines without "=".
      {"[S]\n;A=1", "S", "A", kMissing},
      {"[S]\n   ;A=1", "S", "A", kMissing},
      {"[S]\nA;=1", "S", "A;", "1"},
      {"A=1\n[S]\nB=2", "S", "A", kMissing},
      {"A=1\n[S]\nB=2", "", "A", kMissing},
      {"[S]\nA\n", "S", "A", kMissing},
      {"[S\nA=1", "S", "A", kMissing},
      // Every line end, and a NUL ends the text.
      {"[S]\rA=1\rB=2", "S", "B", "2"},
      {"[S]\r\nA=1\r\n\r\nB=2\r\n", "S", "B", "2"},
      {"[S]\n\rA=1\n\rB=2", "S", "A", "1"},
      {"[S]\nA=1\0B=2"s, "S", "A", "1"},
      {"[S]\nA=1\n\0B=2"s, "S", "B", kMissing},
      // The last occurrence of a section hides the earlier ones; the last key wins.
      {"[S]\nA=1\nB=2\n[T]\n[s]\nA=3", "S", "A", "3"},
      {"[S]\nA=1\nB=2\n[T]\n[s]\nA=3", "S", "B", kMissing},
      {"[S]\nA=1\na=2\n", "S", "A", "2"},
      // A byte-order mark makes the first header an ordinary line.
      {"\xEF\xBB\xBF[S]\nA=1\n[T]\nB=2", "S", "A", kMissing},
      {"\xEF\xBB\xBF[S]\nA=1\n[T]\nB=2", "T", "B", "2"},
  };
  FakePlatform platform;
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text + " / [" + c.section + "] " + c.ident);
    TMemIniFile ini(platform, "x.ini");
    ini.SetText(c.text);
    EXPECT_EQ(ini.ReadString(c.section, c.ident, kMissing), c.want);
  }
}

// Names compare by the platform's upper-casing, which knows more than ASCII.
class LatinUpperPlatform : public FakePlatform {
 public:
  std::string AnsiUpperCase(const std::string& text) override {
    std::string out = FakePlatform::AnsiUpperCase(text);
    for (char& c : out)
      if (static_cast<unsigned char>(c) >= 0xE0 && static_cast<unsigned char>(c) <= 0xFE && c != '\xF7')
        c = static_cast<char>(c - 0x20);
    return out;
  }
};

TEST(MemIniFileTest, NamesUseThePlatformUpperCasing) {
  LatinUpperPlatform platform;
  TMemIniFile ini(platform, "x.ini");
  ini.SetText("[\xE4nderung]\n\xFC" "ber=1");
  EXPECT_EQ(ini.ReadString("\xC4NDERUNG", "\xDC" "BER", kMissing), "1");
}

// A code page whose upper case of a letter is longer: the name still matches, the value stays as written.
class LongerUpperPlatform : public FakePlatform {
 public:
  std::string AnsiUpperCase(const std::string& text) override {
    std::string out;
    for (char c : FakePlatform::AnsiUpperCase(text)) out += c == '\xDF' ? std::string("SS") : std::string(1, c);
    return out;
  }
};

TEST(MemIniFileTest, UpperCaseOfAnotherLengthStillMatches) {
  LongerUpperPlatform platform;
  TMemIniFile ini(platform, "x.ini");
  ini.SetText("[Stra\xDF" "e]\nGr\xDF\xDF" "e=Ma\xDF\nb=2\n[x]\nc=3");
  EXPECT_EQ(ini.ReadString("STRASSE", "grssssE", kMissing), "Ma\xDF");
  EXPECT_EQ(ini.ReadString("stra\xDF" "e", "B", kMissing), "2");
  EXPECT_EQ(ini.ReadString("X", "C", kMissing), "3");
}

// Many sections and keys, written in ascending, descending and shuffled order, with repeated names in other
// cases: every lookup agrees with a map of upper-cased names filled line by line (a header empties its
// section, a later key replaces an earlier one).
TEST(MemIniFileTest, AgreesWithAModelOnManyNames) {
  FakePlatform platform;
  std::mt19937 random(15);
  for (const char* order : {"ascending", "descending", "shuffled"}) {
    SCOPED_TRACE(order);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      const int section = i / 100 % 7, key = i % 37;
      if (i % 100 == 0) lines.push_back("[s" + std::to_string(section) + "]");
      lines.push_back((i % 2 ? "K" : "k") + std::to_string(key) + "=v" + std::to_string(i));
    }
    if (std::string(order) == "descending") std::reverse(lines.begin(), lines.end());
    if (std::string(order) == "shuffled") std::shuffle(lines.begin(), lines.end(), random);
    std::string text;
    std::map<std::string, std::map<std::string, std::string>> model;
    std::map<std::string, std::string>* current = nullptr;
    for (const std::string& line : lines) {
      text += line + (random() % 2 ? "\r\n" : "\n");
      if (line.front() == '[') {
        current = &model[AsciiUpper(line.substr(1, line.size() - 2))];
        current->clear();
      } else if (current) {
        (*current)[AsciiUpper(line.substr(0, line.find('=')))] = line.substr(line.find('=') + 1);
      }
    }
    TMemIniFile ini(platform, "x.ini");
    ini.SetText(text);
    for (int section = 0; section < 8; ++section) {
      for (int key = 0; key < 38; ++key) {
        const std::string s = "S" + std::to_string(section), k = "k" + std::to_string(key);
        std::string want = kMissing;
        if (auto sec = model.find(s); sec != model.end())
          if (auto found = sec->second.find(AsciiUpper(k)); found != sec->second.end()) want = found->second;
        ASSERT_EQ(ini.ReadString(s, k, kMissing), want) << s << "/" << k;
      }
    }
  }
}

TEST(MemIniFileTest, SetTextReplacesAndClearEmpties) {
  FakePlatform platform;
  TMemIniFile ini(platform, "x.ini");
  ini.SetText("[S]\nA=1\nB=2");
  ini.SetText("[S]\nA=3");
  EXPECT_EQ(ini.ReadString("S", "A", kMissing), "3");
  EXPECT_EQ(ini.ReadString("S", "B", kMissing), kMissing);
  ini.Clear();
  EXPECT_EQ(ini.ReadString("S", "A", kMissing), kMissing);
  EXPECT_EQ(ini.FileName(), "x.ini");
}

}  // namespace
}  // namespace kaldo
