/*
 * Pins the text form of a saved copy from both ends: the copy tests encode a copy, decode the
 * result or a damaged variant of it, and compare fields or expect a refusal with a reason in
 * problem. The remaining tests fix which file names belong to copies and how times and ages read.
 * No test leaves state for another, so their order does not matter.
 */
#include "config/saved_copy.h"

#include <gtest/gtest.h>

namespace kaldo {
namespace {

// A copy comes back exactly as it went in, body bytes included, and its header is the plain text that an
// administrator can read.
TEST(SavedCopy, RoundTripKeepsEveryByte) {
  const std::string body("[Stub]\r\nPath=D:\\apps\r\n\n\n\0\xFF", 24);
  const TSavedCopy copy{"http://cfg.example/client/KALDO.ini", "W/\"5f3a-1b2\"", "Tue, 15 Dec 2026 10:00:00 GMT",
                        1797465600, body};
  const std::string file = EncodeSavedCopy(copy);
  // Searching with rfind from position 0 can match only at the very start, so this fixes the
  // version line and the order of the first fields while leaving the later header lines open.
  EXPECT_EQ(file.rfind("KALDO saved copy 1\nAddress: http://cfg.example/client/KALDO.ini\nETag: W/\"5f3a-1b2\"\n", 0),
            0u)
      << file;
  std::string problem;
  const auto back = DecodeSavedCopy(file, problem);
  ASSERT_TRUE(back) << problem;
  EXPECT_EQ(back->Address, copy.Address);
  EXPECT_EQ(back->ETag, copy.ETag);
  EXPECT_EQ(back->LastModified, copy.LastModified);
  EXPECT_EQ(back->Fetched, copy.Fetched);
  EXPECT_EQ(back->Body, body);
}

// A validator that could break the header (a line end, a control character) or that is absurdly long is
// left out; the copy is still saved and read back.
TEST(SavedCopy, ValidatorsThatAreNoHeaderValueAreLeftOut) {
  // Written as it is, the first value would put a second Length line into the header. Each value
  // is passed as ETag and as LastModified, so both fields have to drop it.
  for (const std::string& bad : {std::string("\"a\"\nLength: 0"), std::string("\"a\x01\""), std::string(2000, 'e')}) {
    std::string problem;
    const auto back = DecodeSavedCopy(EncodeSavedCopy({"http://a/", bad, bad, 1, "x"}), problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(back->ETag, "");
    EXPECT_EQ(back->LastModified, "");
    EXPECT_EQ(back->Body, "x");
  }
}

// Anything but one whole copy is refused, with a reason.
TEST(SavedCopy, DamagedFilesAreRefused) {
  // The body is 8 bytes long and has no blank line in it, so the cases below can replace "Length:
  // 8", and the first "\n\n" is the end of the header.
  const std::string whole = EncodeSavedCopy({"http://a/x.ini", "\"e\"", "", 5, "[A]\nK=1\n"});
  // Changes the first occurrence only. If from does not occur, replace gets npos and throws
  // std::out_of_range, so no case can quietly test the undamaged file.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = whole;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // "body changed" keeps the length at 8, so comparing lengths alone would not catch it.
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", whole.substr(0, whole.find("\n\n"))},
      {"body cut", whole.substr(0, whole.size() - 1)},
      {"body longer", whole + "\n"},
      {"body changed", replaced("K=1", "K=2")},
      {"other version", replaced("copy 1", "copy 2")},
      {"line missing", replaced("ETag: \"e\"\n", "")},
      {"lines swapped", replaced("ETag: \"e\"\nLast-Modified: \n", "Last-Modified: \nETag: \"e\"\n")},
      {"length not a number", replaced("Length: 8", "Length: 8x")},
      {"negative length", replaced("Length: 8", "Length: -8")},
      {"length over the cap", replaced("Length: 8", "Length: 16777217")},
      {"time not a number", replaced("Fetched: 5", "Fetched: soon")},
      {"carriage returns", replaced("\nAddress", "\r\nAddress")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(DecodeSavedCopy(c.bytes, problem));
    EXPECT_FALSE(problem.empty());
  }
}

TEST(SavedCopy, FileNamesAreHashesOfTheWholeAddress) {
  const std::string a = SavedCopyFileName("http://cfg/KALDO.ini");
  EXPECT_TRUE(IsSavedCopyFileName(a)) << a;
  EXPECT_NE(a, SavedCopyFileName("http://cfg/KALDO.INI"));
  EXPECT_NE(a, SavedCopyFileName("http://max:pw@cfg/KALDO.ini"));
  EXPECT_EQ(a, SavedCopyFileName("http://cfg/KALDO.ini"));
  // Text before or after a valid name, and hash digits in upper case, make it no copy name.
  for (const std::string& other : {std::string("." + a + ".Ab12Cd"), "~" + a + ".1.2.tmp", std::string("notes.txt"),
                                   std::string("0123456789ABCDEF.copy"), std::string("0123456789abcdef.copy.bak")})
    EXPECT_FALSE(IsSavedCopyFileName(other)) << other;
}

TEST(SavedCopy, TimesAndAgesForPeople) {
  // Expected values from Python's datetime (UTC).
  struct Case {
    int64_t seconds;
    std::string want;
  } times[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},
      {1797465600, "2026-12-17 00:00:00 UTC"},
      {4102444799, "2099-12-31 23:59:59 UTC"},
  };
  for (const Case& c : times) EXPECT_EQ(FormatUtcTime(c.seconds), c.want);
  // A unit is used from two of it upwards and fractions are cut off: 7199 s is 119 min, 7200 s is
  // 2 h. Negative ages count as 0.
  struct AgeCase {
    int64_t seconds;
    std::string want;
  } ages[] = {{-5, "0 s"}, {119, "119 s"}, {120, "2 min"}, {7199, "119 min"}, {7200, "2 h"}, {172800, "2 days"}};
  for (const AgeCase& c : ages) EXPECT_EQ(FormatAge(c.seconds), c.want);
}

}  // namespace
}  // namespace kaldo
