#include "config/load_stream.h"

#include <gtest/gtest.h>

#include "config/load_session.h"
#include "config/settings.h"
#include "config/web_ini_file.h"
#include "platform/fake_platform.h"

namespace kaldo {
namespace {

// The settings of an installation without a cipher key.
const TSettings kSettings;

constexpr char kExe[] = "C:\\Apps\\Marrowgate.exe";

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// What a file saved by an editor holds reaches the parser as text of the configuration's code page (the fake
// platform's is Latin-1): [INIT] is found whatever mark stands before it. Text that cannot be decoded is an
// empty configuration with a warning, never text read past its mark.
TEST(LoadStreamTest, ByteOrderMarksAndUtf16) {
  const std::u16string ini = u"[INIT]\r\nServer=caf\u00e9 \u4e2d\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> server;  // nullopt: an empty configuration, with a warning
  };
  const Case cases[] = {
      {"no mark", "[INIT]\nServer=plain\n", "plain"},
      {"UTF-8 mark", "\xEF\xBB\xBF[INIT]\nServer=marked\n", "marked"},
      {"UTF-16LE", Utf16(ini, false), "caf\xE9 ?"},
      {"UTF-16BE", Utf16(ini, true), "caf\xE9 ?"},
      {"UTF-16LE, a lone surrogate", Utf16(u"[INIT]\nServer=a\xD800z\n", false), "a?z"},
      {"UTF-16LE of an odd length", Utf16(ini, false) + "x", std::nullopt},
      {"UTF-16BE cut to an odd length", Utf16(ini, true) + "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string name : {"C:\\KALDO.ini", "http://h/KALDO.ini"}) {
      SCOPED_TRACE(name);
      FakePlatform platform;
      platform.Files[name] = c.bytes;
      platform.HttpReplies[name] = FakeHttpReply{true, 200, c.bytes};
      TWebIniFile file(platform, kSettings, kExe, name);
      const std::vector<std::string> warnings = platform.TakeWarnings();
      EXPECT_EQ(file.ReadString("INIT", "Server", "missing"), c.server.value_or("missing"));
      if (c.server) {
        EXPECT_TRUE(warnings.empty());
      } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(name), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("cannot be decoded"), std::string::npos) << warnings[0];
      }
    }
  }
}

// A pipe or device named as a local file, or one over 16 MiB, reads as missing, as the platform reports it.
TEST(LoadStreamTest, SpecialOrOversizedLocalFileReadsAsMissing) {
  FakePlatform platform;
  platform.SpecialFiles.insert("C:\\pipe");
  platform.Files["C:\\big.ini"] = "[S]\nK=v\n" + std::string(kMaxFileRead, ';');
  platform.Files["C:\\fits.ini"] = "[S]\nK=v\n" + std::string(kMaxFileRead - 8, ';');
  TLoadSession session{kSettings};
  EXPECT_EQ(OpenLoadStream(platform, "C:\\pipe", session)->GetStream(), nullptr);
  EXPECT_EQ(OpenLoadStream(platform, "C:\\big.ini", session)->GetStream(), nullptr);
  EXPECT_NE(OpenLoadStream(platform, "C:\\fits.ini", session)->GetStream(), nullptr);
}

// One launch loads at most 256 files and 64 MiB, local and remote together. The model: a load is delivered
// when the files before it number fewer than 256 and its bytes fit under 64 MiB with those delivered
// before. Many spellings of one big file are as many loads.
TEST(LoadStreamTest, SessionBoundsHoldAcrossLocalAndRemoteLoads) {
  const size_t mib = size_t{1} << 20;
  struct Load {
    std::string name;
    size_t size;
  };
  std::vector<Load> loads;
  for (int i = 0; i < 6; ++i) {
    std::string name = i % 2 ? "http://h/" + std::string(i, '/') + "big" : "C:\\dir" + std::string(i + 1, '\\') + "big";
    loads.push_back({name, 15 * mib});
  }
  for (int i = 0; i < 300; ++i) loads.push_back({(i % 2 ? "C:\\small" : "http://h/small") + std::to_string(i), 10});

  FakePlatform platform;
  const std::string big(15 * mib, 'x');
  for (const Load& l : loads) {
    const std::string body = l.size == big.size() ? big : std::string(l.size, 'y');
    platform.Files[l.name] = body;
    platform.HttpReplies[l.name] = FakeHttpReply{true, 200, body};
  }
  TLoadSession session{kSettings};
  size_t files = 0, bytes = 0;
  for (const Load& l : loads) {
    SCOPED_TRACE(l.name);
    const bool want = files < 256 && bytes + l.size <= (size_t{64} << 20);
    ++files;
    if (want) bytes += l.size;
    auto stream = OpenLoadStream(platform, l.name, session);
    ASSERT_EQ(stream->GetStream() != nullptr, want);
  }
  // Each bound is reported once.
  const std::vector<std::string> warnings = platform.TakeWarnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("64 MiB"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("256 files"), std::string::npos) << warnings[1];
  // Past the file bound nothing more is read or fetched.
  EXPECT_EQ(platform.FileReads.count("C:\\small299"), 0u);
}

}  // namespace
}  // namespace kaldo
