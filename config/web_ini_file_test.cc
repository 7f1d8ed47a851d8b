/*
 * These tests drive the loading and reading of INI configurations through an in-memory platform,
 * which serves file contents, simulates files that cannot be opened and counts reads per name. The
 * first group checks how a name becomes a stream, a nameless-content record or an exception. The
 * rest read values through TWebIniFile and compare the expanded text, including references from
 * one file into another. The read counters then prove that the root object's cache serves repeated
 * references.
 */
#include "config/web_ini_file.h"

#include <gtest/gtest.h>

#include "config/load_stream.h"
#include "config/settings.h"
#include "platform/fake_platform.h"
#include "support/exceptions.h"

namespace kaldo {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

// Serves both as the key in the fake file table and as the name given to the object, so the
// spelling must match here; tests of case folding spell it differently on purpose.
constexpr char kRoot[] = "C:\\ProgramData\\KALDO\\KALDO.ini";
constexpr char kExe[] = "C:\\Apps\\Marrowgate.exe";

TEST(LoadStreamTest, LocalFileMissingFileAndAddresses) {
  FakePlatform platform;
  // The explicit length keeps the 0 byte and the x after it: built from the bare literal, the
  // string would stop after the three characters of [S].
  platform.Files["C:\\a.ini"] = std::string("[S]\0x", 5);
  // A local file of an address's name is never read: addresses go to the remote fetch only.
  platform.Files["HTTP://localhost/a.ini"] = "[S]\nA=1";

  TLoadSession session{kSettings};
  auto local = OpenLoadStream(platform, "C:\\a.ini", session);
  EXPECT_TRUE(local->IsFile());
  EXPECT_EQ(local->GetFileName(), "C:\\a.ini");
  ASSERT_NE(local->GetStream(), nullptr);
  EXPECT_EQ(*local->GetStream(), std::string("[S]\0x", 5));

  // A missing file, an empty name and addresses in either letter case give the same outcome: a
  // record that keeps the requested name but has no stream, not an exception.
  for (const std::string name : {"C:\\missing.ini", "", "HTTP://localhost/a.ini", "https://h/a.ini"}) {
    SCOPED_TRACE(name);
    auto none = OpenLoadStream(platform, name, session);
    EXPECT_FALSE(none->IsFile());
    EXPECT_EQ(none->GetFileName(), name);
    EXPECT_EQ(none->GetStream(), nullptr);
  }
  // Looks up with count because operator[] would insert the name and so disturb a later check.
  EXPECT_EQ(platform.FileReads.count("HTTP://localhost/a.ini"), 0u);
}

TEST(LoadStreamTest, FileThatCannotBeOpenedThrows) {
  FakePlatform platform;
  platform.LockedFiles.insert(kRoot);
  TLoadSession session{kSettings};
  EXPECT_THROW(OpenLoadStream(platform, kRoot, session), EFOpenError);
  // The constructor loads the source itself, so the open error surfaces on construction and not at
  // the first read.
  EXPECT_THROW(TWebIniFile(platform, kSettings, kExe, kRoot), EFOpenError);
}

TEST(WebIniFileTest, MissingSourceIsAnEmptyConfiguration) {
  FakePlatform platform;
  TWebIniFile ini(platform, kSettings, kExe, "C:\\nowhere\\KALDO.ini");
  EXPECT_EQ(ini.FileName(), "C:\\nowhere\\KALDO.ini");
  EXPECT_EQ(ini.ReadString("INIT", "Server", "localhost"), "localhost");
  EXPECT_EQ(ini.ReadString("INIT", "Server", ""), "");
}

// The fallback rules of a read: an empty stored value is kept, a value that expands to nothing is not.
TEST(WebIniFileTest, ReadFallsBackToTheExpandedDefault) {
  struct Case {
    std::string key, def, want;
  };
  // Value, default, expected text per row. For Blank, the stored {env:NOPE} expands to nothing, so
  // the default is expanded instead: {ini:,S,Value} with no file name reads this same file and
  // gives v, and the literal ! makes it v!. For Caret, the leading ^ keeps the stored text
  // unexpanded, and the caret itself stays in the result.
  const Case cases[] = {
      {"Value", "d", "v"},
      {"Empty", "d", ""},
      {"Missing", "{ini:,S,Value}", "v"},
      {"Missing", "", ""},
      {"Blank", "{ini:,S,Value}!", "v!"},
      {"Tilde", "{ini:,S,Value}", "v"},
      {"Tilde", "", ""},
      {"Caret", "d", "^{ini:,S,Value}"},
  };
  FakePlatform platform;
  platform.Files[kRoot] = "[S]\nValue=v\nEmpty=\nBlank={env:NOPE}\nTilde=~\nCaret=^{ini:,S,Value}";
  TWebIniFile ini(platform, kSettings, kExe, kRoot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " default " + c.def);
    EXPECT_EQ(ini.ReadString("S", c.key, c.def), c.want);
  }
}

class WebIniCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    platform.Files[kRoot] = "[INIT]\nName=root\nSelf={ini:c:\\programdata\\kaldo\\KALDO.INI,INIT,Name}\n";
    platform.Files["C:\\Other.ini"] =
        "[S]\nA=other\nB={ini:C:\\Third.ini,S,A}\nMe={ini:c:\\OTHER.ini,S,A}\nRoot={ini:" + std::string(kRoot) +
        ",INIT,Name}\n";
    platform.Files["C:\\Third.ini"] = "[S]\nA=third\nBack={ini:C:\\Other.ini,S,A}\n";
  }
  FakePlatform platform;
};

TEST_F(WebIniCacheTest, EachNameIsLoadedOnceForTheWholeTree) {
  TWebIniFile root(platform, kSettings, kExe, kRoot);
  // No file has a section named -, so the read falls through to its default, which makes the
  // default a convenient way to expand an arbitrary template.
  EXPECT_EQ(root.ReadString("-", "-", "{ini:C:\\Other.ini,S,A}{ini:C:\\Other.ini,S,A}"), "otherother");
  // Other.ini names Third.ini, and Third.ini names Other.ini again: all through the root's cache.
  EXPECT_EQ(root.ReadString("-", "-", "{ini:C:\\Other.ini,S,B}/{ini:C:\\Third.ini,S,Back}"), "third/other");
  // ASCII case does not make a second entry.
  EXPECT_EQ(root.ReadString("-", "-", "{ini:c:\\other.INI,S,A}"), "other");
  EXPECT_EQ(platform.FileReads["C:\\Other.ini"], 1);
  EXPECT_EQ(platform.FileReads["C:\\Third.ini"], 1);
  EXPECT_EQ(platform.FileReads.count("c:\\other.INI"), 0u);
  // Comparing addresses shows that both spellings reach one object, not two objects with equal
  // contents.
  EXPECT_EQ(&root.FindIniFile("C:\\Other.ini"), &root.FindIniFile("c:\\OTHER.INI"));
}

TEST_F(WebIniCacheTest, OwnNameReadsTheFileItself) {
  TWebIniFile root(platform, kSettings, kExe, kRoot);
  EXPECT_EQ(root.ReadString("INIT", "Self", ""), "root");
  EXPECT_EQ(&root.FindIniFile("c:\\programdata\\kaldo\\kaldo.ini"), &root);
  // Me goes from Other.ini back to Other.ini under another spelling, and Root goes back to the
  // root file; neither may trigger another load.
  EXPECT_EQ(root.ReadString("-", "-", "{ini:C:\\Other.ini,S,Me}|{ini:C:\\Other.ini,S,Root}"), "other|root");
  EXPECT_EQ(platform.FileReads[kRoot], 1);
  EXPECT_EQ(platform.FileReads["C:\\Other.ini"], 1);
  // Exactly the root and Other.ini were read. Third.ini is absent although B names it, because B
  // was never read: a reference is loaded when it is expanded.
  EXPECT_EQ(platform.FileReads.size(), 2u);
}

TEST_F(WebIniCacheTest, FileThatCannotBeOpenedIsNotCached) {
  platform.Files.erase("C:\\Other.ini");
  platform.LockedFiles.insert("C:\\Other.ini");
  TWebIniFile root(platform, kSettings, kExe, kRoot);
  // The d after the bar covers a value that is not there, not a file that fails to open, so the
  // exception passes through.
  EXPECT_THROW(root.ReadString("-", "-", "{ini:C:\\Other.ini,S,A|d}"), EFOpenError);
  // Once it can be opened, the next reference loads it: the failure left no record behind.
  platform.LockedFiles.clear();
  platform.Files["C:\\Other.ini"] = "[S]\nA=other";
  EXPECT_EQ(root.ReadString("-", "-", "{ini:C:\\Other.ini,S,A|d}"), "other");
  // The failed attempt counts as a read too, hence one failure plus one success.
  EXPECT_EQ(platform.FileReads["C:\\Other.ini"], 2);
}

TEST_F(WebIniCacheTest, UnreachableAddressYieldsDefaultsWithoutAnError) {
  TWebIniFile root(platform, kSettings, kExe, kRoot);
  const std::string url = "HTTP://localhost:25768/client/KALDO.ini";
  // The address behaves like an empty configuration: the text after the bar replaces the missing
  // value, and without a bar the reference expands to nothing, leaving just \run.
  EXPECT_EQ(root.ReadString("-", "-", "{ini:" + url + ",INIT,WorkPath|none}\\run"), "none\\run");
  EXPECT_EQ(root.ReadString("-", "-", "{ini:" + url + ",INIT,WorkPath}\\run"), "\\run");
}

}  // namespace
}  // namespace kaldo
