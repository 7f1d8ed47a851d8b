/*
 * Feeds JSON texts to the reader and checks the dynamic values it builds, mostly by writing them
 * back and comparing the text. A text goes through ParseDynamic into a dynamic value and through
 * DynamicToJson out again, so many of the reader checks also lean on the writer; kinds, flags and
 * raw string bytes are inspected directly where the written form would hide them. The writer has
 * its own checks on values made without the reader. The last group joins both directions, reading,
 * writing and rereading texts given inline and files of a corpus on disk.
 */
#include "data/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/number_text.h"
#include "data/testing/dynamic_equivalence.h"

namespace kaldo {
namespace {

// The format of a user whose regional settings have "." as the decimal separator.
const TUserFormat kDotFormat{TFormatSettings()};

// What the reader makes of text, written back by the writer ("null" for null and for a failed read).
std::string Reread(std::string_view text, bool caseInsensitive = false) {
  // The result alone does not tell the two null cases apart: a row that wants "null" passes for a
  // literal null as well as for a rejected text.
  TDynamicHolder value(ParseDynamic(text, caseInsensitive));
  return DynamicToJson(value.Get());
}

// The number rows show where integers end: 2147483647 and -2147483647 stay integers, while one
// step further out, on either side, the ".0" shows that a float was made. A complete value at the
// top level may be followed by other text, as in "12abc", but a number with a second point or an
// exponent without digits fails the whole read.
TEST(JsonReaderTest, ReadsAndWritesBack) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Strings and containers differ in what they tolerate. A string cut off by the end of the text
  // keeps what it has, but an unclosed array or object fails. A gap between commas in an array
  // counts as null, whereas a member with a null or absent value is left out of its object. Spaces
  // before a comma or closing bracket are accepted in objects but not after a number in an array.
  // Members come back in byte order, so "KEY" precedes "Key".
  const Case cases[] = {
      // Nothing to read.
      {"", "null"},
      {" \t\r\n\x01", "null"},
      {"null", "null"},
      // Numbers.
      {"42", "42"},
      {"-7", "-7"},
      {"2147483647", "2147483647"},
      {"2147483648", "2147483648.0"},
      {"-2147483647", "-2147483647"},
      {"-2147483648", "-2147483648.0"},
      {"007", "7"},
      {"-", "0"},
      {"-0", "0"},
      {"1.", "1.0"},
      {"1.5e2", "150.0"},
      {"1E5", "100000.0"},
      {"1.e3", "1000.0"},
      {"2e+2", "200.0"},
      {"25e-2", "0.25"},
      {"-0.5", "-0.5"},
      {"-1.25", "-1.25"},
      {"0.1", "0.1"},
      {"123456789012345678", "1.23456789012346E17"},
      {"1e400", "1E999"},
      {"-1e400", "-1E999"},
      {"0e400", "0.0"},
      {"1e-400", "0.0"},
      {"1e99999999999", "1E999"},  // exponent digits stop at the 32-bit limit; the rest is trailing text
      {"1.2.3", "null"},
      {"1e", "null"},
      {"1e+", "null"},
      {"1e-x", "null"},
      {"12abc", "12"},
      {"1e5.5", "100000.0"},
      // Keywords.
      {"true", "true"},
      {"false", "false"},
      {"T", "null"},
      {"[T]", "null"},
      {"tru", "null"},
      {"nul", "null"},
      {"truex", "null"},
      {"true-", "true"},
      {"[True]", "null"},
      // Strings.
      {R"("a\/b")", R"("ab")"},
      {R"("\u0041")", R"("A")"},
      {R"("\u20ac")", "\"\xAC\""},
      {R"("\u00e9\u00E9")", "\"\xE9\xE9\""},
      {R"("\u0000x")", R"("\u0000x")"},
      {R"("\u12")", "null"},
      {R"("\u12)", "null"},
      {R"("\uZZZZ")", "null"},
      {R"("abc)", R"("abc")"},
      {"\"abc\\", R"("abc")"},
      {R"("\b\t\n\r\"\\")", R"("\b\t\n\r\"\\")"},
      {R"("\f\'\x\/")", R"("")"},
      {R"('single "quoted"')", R"("single \"quoted\"")"},
      {R"('it\'s')", R"("its")"},
      {R"("it's")", R"("it's")"},
      {"\"\xE9\x7F/\"", "\"\xE9\x7F/\""},
      {"\"tab\there\"", R"("tab\there")"},
      // Arrays.
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"[1,,2]", "[1,null,2]"},
      {"[1,]", "[1,null]"},
      {"[,]", "[null,null]"},
      {"[ 1, 2]", "[1,2]"},
      {"[1 ]", "null"},
      {"[1 ,2]", "null"},
      {"[1,2", "null"},
      {"[1,", "null"},
      {"[", "null"},
      {"[x]", "null"},
      {"[1] trailing", "[1]"},
      {"[1]]", "[1]"},
      {"[[],[[]],{}]", "[[],[[]],{}]"},
      {"[null,true,\"x\",-1,2.5]", "[null,true,\"x\",-1,2.5]"},
      // Objects.
      {"{}", "{}"},
      {"{ }", "{}"},
      {"{a:1}", R"({"a": 1})"},
      {"{ _a1 : 1 , b:2 }", R"({"_a1": 1,"b": 2})"},
      {"{1a:1}", "null"},
      {"{'a':1}", "null"},
      {R"({"a":null})", "{}"},
      {R"({"a":})", "{}"},
      {R"({"a":1,})", "null"},
      {R"({"a":1)", "null"},
      {R"({"a":1 )", "null"},
      {R"({"a")", "null"},
      {R"({"a" 1})", "null"},
      {R"({"a":1 "b":2})", "null"},
      {"{", "null"},
      {R"({"a":1,"a":2})", R"({"a": 2})"},
      {R"({"Key":1,"KEY":2})", R"({"KEY": 2,"Key": 1})"},
      {R"({"a\"b":1})", R"({"a\"b": 1})"},
      {R"({"b":[1,null,"x"],"a":true})", R"({"a": true,"b": [1,null,"x"]})"},
      {R"({"a":{"b":{"c":[{}]}}})", R"({"a": {"b": {"c": [{}]}}})"},
      {R"({"a":[1 ]})", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Reread(c.text), c.want);
  }
}

TEST(JsonReaderTest, NumberForms) {
  // 85 is 2 * 42 + 1: the integer sits in the value word itself, with the low bit set. The
  // negative number below is expected as a separate TDynamicInt object instead.
  TDynamicHolder immediate(ParseDynamic("42"));
  EXPECT_EQ(immediate.Get(), 85u);
  TDynamicHolder negative(ParseDynamic("-7"));
  ASSERT_NE(dynamic_cast<TDynamicInt*>(DynamicAsCustom(negative.Get())), nullptr);
  EXPECT_EQ(DynamicToInteger(negative.Get()), -7);
  // A point or an exponent makes a float even when the value is whole, as with 1E5. So does
  // -2147483648, although a 32-bit integer could hold it.
  for (const char* text : {"2147483648", "-2147483648", "1.", "1E5", "0.0"}) {
    TDynamicHolder value(ParseDynamic(text));
    EXPECT_EQ(DynamicKind(value.Get()), dkFloat) << text;
  }
  // The text differs from one third by about 3.3e-16, so the tolerance of 1e-15 covers both the
  // missing digits and the conversion.
  TDynamicHolder third(ParseDynamic("0.333333333333333"));
  EXPECT_NEAR(DynamicFloatValue(third.Get()), 1.0 / 3, 1e-15);
}

TEST(JsonReaderTest, TextEndsAtTheFirstZeroByte) {
  // The explicit lengths matter: built from the literal alone, the string would already end at the
  // zero byte and the reader would never be given the rest.
  EXPECT_EQ(Reread(std::string("[1]\0[2", 6)), "[1]");
  EXPECT_EQ(Reread(std::string("[1\0]", 4)), "null");
  EXPECT_EQ(Reread(std::string("\"ab\0cd\"", 7)), R"("ab")");
  EXPECT_EQ(Reread(std::string("\0 1", 3)), "null");
  EXPECT_EQ(Reread(std::string_view()), "null");
}

TEST(JsonReaderTest, CaseInsensitiveRead) {
  // Names are folded to lower case as they are read, so both spellings are one member and the
  // later value wins.
  EXPECT_EQ(Reread(R"({"Key":1,"KEY":2})", true), R"({"key": 2})");
  EXPECT_EQ(Reread(R"({"A":{"B":1,"b":2},"c":[{"D":{}}]})", true), R"({"a": {"b": 2},"c": [{"d": {}}]})");
  TDynamicHolder value(ParseDynamic(R"({"Outer":{"Inner":[{"X":1}]}})", true));
  const TDynamicObject* outer = DynamicAsObject(value.Get());
  ASSERT_NE(outer, nullptr);
  EXPECT_TRUE(outer->CaseInsensitive);
  // The lookup folds its argument too: "OUTER" finds the member stored as "outer". The checks that
  // follow show that the flag passes to nested objects, also through an array.
  const TDynamicObject* inner = DynamicAsObject(outer->GetValue("OUTER"));
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->CaseInsensitive);
  EXPECT_TRUE(DynamicAsObject(DynamicAsArray(inner->GetValue("inner"))->GetItem(0))->CaseInsensitive);
  // The temporary holder lives until the end of the full expression, so it still exists when the
  // flag is read.
  EXPECT_FALSE(DynamicAsObject(TDynamicHolder(ParseDynamic("{}")).Get())->CaseInsensitive);
}

// With TJsonUnicode::Utf8 an escape gives the character's UTF-8 bytes (written out here by hand), a surrogate
// pair one four-byte character, and a surrogate on its own its three-byte form; without, the low byte.
TEST(JsonReaderTest, UnicodeEscapesAsUtf8) {
  struct Case {
    const char* json;
    // A std::string, since one row expects a zero byte, at which a C string would end.
    std::string want;  // the string's bytes; "null" for a failed read
  } cases[] = {
      {R"("\u0041")", "A"},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u4e2d\u6587")", "\xE4\xB8\xAD\xE6\x96\x87"},
      {R"("\uFF2A=")", "\xEF\xBC\xAA="},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00!")", "\xF0\x9F\x98\x80!"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("\ud83dx")", "\xED\xA0\xBDx"},
      {R"("\ude00")", "\xED\xB8\x80"},
      {R"("\ud83d\u0041")", "\xED\xA0\xBD" "A"},
      {R"("\ud83d\ud83d\ude00")", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", "\xED\xB8\x80\xED\xA0\xBD"},
      {R"("\u0000x")", std::string("\0x", 2)},
      {R"("\ud83d\u12")", "null"},
      {R"("\ud83d\")", "\xED\xA0\xBD\""},  // an escaped quote, and the text ends the string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TDynamicHolder value(ParseDynamic(c.json, false, TJsonUnicode::Utf8));
    // The text is compared without going through the JSON writer, whose quotes and escapes would
    // obscure the bytes.
    EXPECT_EQ(value.Get() == 0 ? "null" : DynamicToText(value.Get(), kDotFormat), c.want);
  }
  // By default just the low byte of the code is kept: 0x4E2D gives 0x2D, which is "-".
  TDynamicHolder lowByte(ParseDynamic(R"("\u4e2d")"));
  EXPECT_EQ(DynamicToText(lowByte.Get(), kDotFormat), "-");
}

TEST(JsonReaderTest, NestingDepthIsLimited) {
  auto nested = [](int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // The limit is inclusive: exactly kJsonMaxDepth open containers are read, one more gives null.
  EXPECT_EQ(Reread(nested(kJsonMaxDepth, '[', ']')), nested(kJsonMaxDepth, '[', ']'));
  EXPECT_EQ(Reread(nested(kJsonMaxDepth + 1, '[', ']')), "null");
  std::string objects;
  // The innermost 1 is no container and adds no level, so this text sits exactly at the limit;
  // wrapping it once more goes past it.
  for (int i = 0; i < kJsonMaxDepth; ++i) objects += "{a:";
  objects += "1" + std::string(kJsonMaxDepth, '}');
  EXPECT_NE(Reread(objects), "null");
  EXPECT_EQ(Reread("{a:" + objects + "}"), "null");
  // Far deeper texts end in the same way, without exhausting the stack.
  EXPECT_EQ(Reread(std::string(1000000, '[')), "null");
  // The limit counts open containers, not how many were read.
  std::string wide = "[";
  // Each round opens and closes two arrays. The finished text holds 4002 arrays, yet at most three
  // are open at the same time.
  for (int i = 0; i < 2000; ++i) wide += "[[]],";
  wide += "[]]";
  EXPECT_NE(Reread(wide), "null");
}

// Floats are written with at most 15 significant digits. Infinity becomes 1E999, a number too
// large for a double, which the reader turns back into infinity; NaN has no such spelling and
// becomes null.
TEST(JsonWriterTest, FloatForm) {
  struct Case {
    double x;
    const char* want;
  };
  // Plain notation runs from 0.0001 to below 1E15 in these rows, and exponents are used outside.
  // The form follows the rounded digits, not the exact value: 999999999999999.9 is below the bound
  // but rounds up to 1E15.
  const Case cases[] = {
      {1, "1.0"},
      {0, "0.0"},
      {-0.0, "0.0"},
      {-3, "-3.0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100000.0, "100000.0"},
      {1e20, "1E20"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999.0"},
      {123456789012345.6, "123456789012346"},  // whole only after rounding: no .0
      {2.000000000000004, "2"},
      {999999999999999.9, "1E15"},
      {1.23456789012345678e100, "1.23456789012346E100"},
      {-1.5e-300, "-1.5E-300"},
      {5e-324, "4.94065645841247E-324"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {1000000000000005.0, "1.00000000000001E15"},  // an exact tie rounds away from zero
      {-1000000000000005.0, "-1.00000000000001E15"},
      {999999999999999.5, "1E15"},
      {INFINITY, "1E999"},
      {-INFINITY, "-1E999"},
      {NAN, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TDynamicHolder v(DynamicFromFloat(c.x));
    EXPECT_EQ(DynamicToJson(v.Get()), c.want);
  }
}

TEST(JsonWriterTest, FloatFormIgnoresTheUserSeparator) {
  TDynamicHolder v(DynamicFromFloat(2.5));
  EXPECT_EQ(DynamicToJson(v.Get()), "2.5");
}

TEST(JsonWriterTest, QuoteJsonString) {
  struct Case {
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"\x09\x01", R"("\t\u0001")"},
      {"\x0C\x1F\x08\x0A\x0D", R"("\u000C\u001F\b\n\r")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\"\\", R"("\"\\")"},
      {"/ \x7F\x80\xFF'", "\"/ \x7F\x80\xFF'\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(QuoteJsonString(c.text), c.want);
  }
}

TEST(JsonWriterTest, NegativeIntegersAndContainers) {
  TDynamicObject object(false);
  // The value is spelled as a difference because 2147483648 does not fit an int. The writer prints
  // it as an integer, although the reader makes a float of the same text.
  object.SetValue("n", DynamicFromInteger(-2147483647 - 1));
  object.SetValue("e", DynamicFromObject(new TDynamicArray));
  object.SetValue("o", DynamicFromObject(new TDynamicObject));
  object.SetValue("s", DynamicFromString("\x01"));
  // The members appear in byte order of their names, not in the order in which they were set.
  EXPECT_EQ(object.GetAsString(), R"({"e": [],"n": -2147483648,"o": {},"s": "\u0001"})");
  EXPECT_EQ(DynamicToJson(0), "null");
}

// Reading back what the writer wrote gives an equivalent value; twice, since the second text is written
// from values that the reader made itself.
void ExpectRoundTrip(std::string_view text, bool caseInsensitive) {
  TDynamicHolder first(ParseDynamic(text, caseInsensitive));
  // A text that reads as null leaves nothing to compare and passes, which lets the corpus test
  // hand in invalid files too.
  if (first.Get() == 0) return;
  const std::string written = DynamicToJson(first.Get());
  TDynamicHolder second(ParseDynamic(written, caseInsensitive));
  // A failure here leaves only this helper; the caller goes on with its next text.
  ASSERT_NE(second.Get(), 0u) << written;
  // The comparison has to allow for the writer's 15 digits: 0.30000000000000004 is written as 0.3,
  // and a float that rounds to a whole number can come back as an integer.
  EXPECT_EQ(testing_support::DynamicDifference(first.Get(), second.Get()), "") << written;
  const std::string rewritten = DynamicToJson(second.Get());
  TDynamicHolder third(ParseDynamic(rewritten, caseInsensitive));
  EXPECT_EQ(testing_support::DynamicDifference(second.Get(), third.Get()), "") << rewritten;
}

TEST(JsonRoundTripTest, ValuesOfTheWriterReadBackEqual) {
  const char* texts[] = {
      R"({"a":[1,-2,2147483648,-2147483648,1.5,-0.25,1e300,1e-300,5e-324,true,false,null,"x\u0001\"\\"]})",
      "[0.1,0.2,0.30000000000000004,1.7976931348623157e308,2.0000000000000004,123456789012345.6]",
      "[1e400,-1e400,4.9406564584124654e-324,2.2250738585072014e-308,0.000123456789012345]",
      R"({"Mixed":{"CASE":1,"case":2},"x":[[[]]]})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ExpectRoundTrip(text, false);
    // Here "CASE" and "case" merge during the first read, so the written text already has a single
    // member.
    ExpectRoundTrip(text, true);
  }
}

std::filesystem::path CorpusFolder() {
  return std::filesystem::path(KALDO_SOURCE_DIR) / "data" / "testdata" / "jsontestsuite";
}

TEST(JsonRoundTripTest, JsonTestSuiteCorpus) {
  const std::filesystem::path corpus = CorpusFolder();
  // Stops the test with the path in the message, before the directory iterator would throw on a
  // missing folder.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int files = 0, read = 0;
  for (const char* sub : {"test_parsing", "test_transform"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / sub)) {
      // Binary mode hands the bytes to the reader unchanged, including line ends and invalid
      // sequences.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      const std::string text = content.str();
      SCOPED_TRACE(entry.path().filename().string());
      ++files;
      TDynamicHolder value(ParseDynamic(text));
      if (value.Get() != 0) ++read;
      ExpectRoundTrip(text, false);
      ExpectRoundTrip(text, true);
    }
  }
  // These lower bounds keep a nearly empty corpus from passing. The second one also shows that
  // enough files give a value and so reach the comparisons instead of returning early.
  EXPECT_GT(files, 300);
  EXPECT_GT(read, 100);
}

// The 500 nested arrays are written without spaces as 500 opening and 500 closing brackets, hence
// the expected size of 1000.
TEST(JsonRoundTripTest, CorpusFilesThatShowTheLimits) {
  auto load = [](const char* name) {
    std::ifstream in(CorpusFolder() / "test_parsing" / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  };
  // Nesting within the limit reads; far beyond it gives null.
  EXPECT_EQ(Reread(load("i_structure_500_nested_arrays.json")).size(), 1000u);
  EXPECT_EQ(Reread(load("n_structure_100000_opening_arrays.json")), "null");
  EXPECT_EQ(Reread(load("n_structure_open_array_object.json")), "null");
}

}  // namespace
}  // namespace kaldo
