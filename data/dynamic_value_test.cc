/*
 * Checks the one-word dynamic value model from outside: how scalars, heap blocks and objects are
 * encoded in a word, how a word converts to text, boolean, integer, float and JSON, and who frees
 * what. Most tests walk a table of cases and name the current row with SCOPED_TRACE, so a failure
 * shows which row broke. Words that own memory sit in a TDynamicHolder or are handed to an object
 * or array, which then releases them. Ownership is measured with a counter of living objects,
 * compared after each storing, replacing, cloning and releasing step. The last two tests cover the
 * readers that turn text into numbers.
 */
#include "data/dynamic_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/json.h"
#include "data/number_text.h"

namespace kaldo {
namespace {

// An object of the family that counts its living instances, to show which operations free what.
class TCounted : public TCustomDynamic {
 public:
  // The counter is held by reference, so it must outlive the object; the tests declare it before
  // the holders and containers, which are destroyed in reverse order.
  explicit TCounted(int& alive) : alive_(alive) { ++alive_; }
  ~TCounted() override { --alive_; }
  // The clone reports to the same counter, so copying a container that holds one such object
  // raises the count by one.
  TDynamicValue Clone() const override { return DynamicFromObject(new TCounted(alive_)); }

 private:
  int& alive_;
};

// The format of a user whose regional settings have "." as the decimal separator.
const TUserFormat kDotFormat{TFormatSettings()};

// Items are read in place and not released here, because the array keeps owning them.
std::vector<std::string> Texts(const TDynamicArray& array) {
  std::vector<std::string> texts;
  for (std::int32_t i = 0; i < array.Count(); ++i) texts.push_back(DynamicToText(array.GetItem(i), kDotFormat));
  return texts;
}

// The format of a user whose decimal separator is separator.
TUserFormat UserSeparator(char separator) {
  // Starts from the default settings and replaces just the separator.
  TFormatSettings format;
  format.DecimalSeparator = separator;
  return TUserFormat(format);
}

TEST(DynamicValueTest, WordsOfTheScalars) {
  struct Case {
    const char* what;
    TDynamicValue word;
    TDynamicValue want;
    TDynamicKind kind;
  };
  // A non-negative integer n is stored in the word itself as 2n + 1: 21 gives 43, and 2147483647
  // gives 4294967295, which still fits 32 bits. The booleans 18 and 2 both have 2 in their low
  // three bits, and the empty string is the bare tag 6 with no block behind it.
  const Case cases[] = {
      {"integer 0", DynamicFromInteger(0), 1, dkInteger},
      {"integer 21", DynamicFromInteger(21), 43, dkInteger},
      {"integer max", DynamicFromInteger(2147483647), 4294967295u, dkInteger},
      {"true", DynamicFromBoolean(true), 18, dkBoolean},
      {"false", DynamicFromBoolean(false), 2, dkBoolean},
      {"empty string", DynamicFromString(""), 6, dkString},
      {"null", 0, 0, dkNull},
  };
  // No holder is needed, since none of these words owns memory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.word, c.want);
    EXPECT_EQ(DynamicKind(c.word), c.kind);
    EXPECT_EQ(DynamicRelease(c.word), 0u);  // nothing to free, and the result is null
  }
}

TEST(DynamicValueTest, BlocksAndObjectsCarryTheirTags) {
  TDynamicHolder x(DynamicFromFloat(2.5)), s(DynamicFromString("abc")), n(DynamicFromInteger(-1)),
      o(DynamicFromObject(new TDynamicObject)), a(DynamicFromObject(new TDynamicArray));
  EXPECT_EQ(x.Get() & 7, 4u);
  EXPECT_EQ(s.Get() & 7, 6u);
  // Tag 0 is shared with null, so the test for a non-zero word is what tells an object from null.
  // The integer -1 is among them because a negative integer lives in a heap object.
  for (TDynamicValue w : {n.Get(), o.Get(), a.Get()}) {
    EXPECT_NE(w, 0u);
    EXPECT_EQ(w & 7, 0u);
  }
  EXPECT_EQ(DynamicKind(x.Get()), dkFloat);
  EXPECT_EQ(DynamicKind(s.Get()), dkString);
  EXPECT_EQ(DynamicKind(n.Get()), dkInteger);
  // The kind says integer although the storage is an object, so code that meets dkInteger cannot
  // assume an odd word.
  EXPECT_NE(dynamic_cast<TDynamicInt*>(DynamicAsCustom(n.Get())), nullptr);
  EXPECT_EQ(DynamicKind(o.Get()), dkObject);
  EXPECT_EQ(DynamicKind(a.Get()), dkArray);
  EXPECT_EQ(DynamicStringView(s.Get()), "abc");
  EXPECT_EQ(DynamicFloatValue(x.Get()), 2.5);
}

TEST(DynamicValueTest, DynamicAsObjectOnlyForObjects) {
  int alive = 0;
  TDynamicHolder object(DynamicFromObject(new TDynamicObject)), array(DynamicFromObject(new TDynamicArray)),
      custom(DynamicFromObject(new TCounted(alive)));
  EXPECT_NE(DynamicAsObject(object.Get()), nullptr);
  // The two Get() words remain owned by their holders and the other four own nothing, so the loop
  // releases nothing.
  for (TDynamicValue w : {TDynamicValue{0}, DynamicFromInteger(3), kDynamicTrue, kDynamicEmptyString, array.Get(),
                          custom.Get()})
    EXPECT_EQ(DynamicAsObject(w), nullptr) << w;
}

TEST(DynamicValueTest, Conversions) {
  // Each conversion by representation; the values come from the reader where that is shorter.
  struct Case {
    const char* what;
    // A function instead of a ready word: the value is created when its row is reached and goes
    // straight into a holder, so the table itself owns no memory.
    std::function<TDynamicValue()> make;
    std::string text;
    bool boolean;
    std::int32_t integer;
    double real;
  };
  // The conversions do not follow from one another. The string "42" is false yet reads as 42,
  // while "true" is true yet reads as 0. "$1F" is 16 + 15 = 31 as an integer but 0 as a float, and
  // "1.5e3" is the reverse, 0 and 1500. Floats are cut toward zero, so -2.7 gives -2, and are
  // clamped to the 32-bit range; NaN gives 0. A lone float 3 is written "3", but 1.0 inside an
  // array keeps its ".0", because containers are written as JSON.
  const Case cases[] = {
      {"null", [] { return TDynamicValue{0}; }, "", false, 0, 0.0},
      {"0", [] { return DynamicFromInteger(0); }, "0", false, 0, 0.0},
      {"7", [] { return DynamicFromInteger(7); }, "7", true, 7, 7.0},
      {"-7", [] { return DynamicFromInteger(-7); }, "-7", true, -7, -7.0},
      {"int min", [] { return DynamicFromInteger(-2147483647 - 1); }, "-2147483648", true, -2147483647 - 1,
       -2147483648.0},
      {"true", [] { return kDynamicTrue; }, "true", true, 1, 1.0},
      {"false", [] { return kDynamicFalse; }, "false", false, 0, 0.0},
      {"float 0", [] { return DynamicFromFloat(0.0); }, "0", false, 0, 0.0},
      {"float -2.7", [] { return DynamicFromFloat(-2.7); }, "-2.7", true, -2, -2.7},
      {"float 2.5", [] { return DynamicFromFloat(2.5); }, "2.5", true, 2, 2.5},
      {"float 3 (no .0 in text)", [] { return DynamicFromFloat(3.0); }, "3", true, 3, 3.0},
      {"float 1e20 saturates", [] { return DynamicFromFloat(1e20); }, "1E20", true, 2147483647, 1e20},
      {"float -1e20 saturates", [] { return DynamicFromFloat(-1e20); }, "-1E20", true, -2147483647 - 1, -1e20},
      {"float NaN", [] { return DynamicFromFloat(std::nan("")); }, "NAN", true, 0, std::nan("")},
      {"string true", [] { return DynamicFromString("true"); }, "true", true, 0, 0.0},
      {"string True", [] { return DynamicFromString("True"); }, "True", false, 0, 0.0},
      {"string abc", [] { return DynamicFromString("abc"); }, "abc", false, 0, 0.0},
      {"string 42", [] { return DynamicFromString("42"); }, "42", false, 42, 42.0},
      {"string  -12", [] { return DynamicFromString(" -12"); }, " -12", false, -12, -12.0},
      {"string $1F", [] { return DynamicFromString("$1F"); }, "$1F", false, 31, 0.0},
      {"string 1.5e3", [] { return DynamicFromString("1.5e3"); }, "1.5e3", false, 0, 1500.0},
      {"string 12abc", [] { return DynamicFromString("12abc"); }, "12abc", false, 0, 0.0},
      {"empty string", [] { return DynamicFromString(""); }, "", false, 0, 0.0},
      {"object", [] { return ParseDynamic(R"({"b":[1,null,"x"],"a":true})"); },
       R"({"a": true,"b": [1,null,"x"]})", false, 0, 0.0},
      {"array", [] { return ParseDynamic("[1.0,-2]"); }, "[1.0,-2]", false, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDynamicHolder v(c.make());
    EXPECT_EQ(DynamicToText(v.Get(), kDotFormat), c.text);
    EXPECT_EQ(DynamicToBoolean(v.Get()), c.boolean);
    EXPECT_EQ(DynamicToInteger(v.Get()), c.integer);
    // NaN is unequal even to itself, so an equality check would fail on the right result.
    if (std::isnan(c.real))
      EXPECT_TRUE(std::isnan(DynamicToFloat(v.Get(), kDotFormat)));
    else
      EXPECT_EQ(DynamicToFloat(v.Get(), kDotFormat), c.real);
  }
}

TEST(DynamicValueTest, FloatsAsTextFollowTheUserDecimalSeparator) {
  const TUserFormat comma = UserSeparator(',');
  struct Case {
    double x;
    const char* text;
  };
  // One third shows the limit of 15 significant digits. Infinities have no separator to replace.
  const Case cases[] = {{2.5, "2,5"}, {1.0, "1"}, {-0.001, "-0,001"}, {1.5e-7, "1,5E-7"}, {1e20, "1E20"},
                        {1.0 / 3, "0,333333333333333"}, {INFINITY, "INF"}, {-INFINITY, "-INF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDynamicHolder v(DynamicFromFloat(c.x));
    EXPECT_EQ(DynamicToText(v.Get(), comma), c.text);
  }
  // Strings are read as floats with the same separator; the JSON writer does not follow it.
  TDynamicHolder s(DynamicFromString("2,25"));
  EXPECT_EQ(DynamicToFloat(s.Get(), comma), 2.25);
  TDynamicHolder dot(DynamicFromString("2.25"));
  // With a comma as the separator, "2.25" is not a number, and text that cannot be read gives 0.
  EXPECT_EQ(DynamicToFloat(dot.Get(), comma), 0.0);
  TDynamicHolder array(ParseDynamic("[2.5]"));
  EXPECT_EQ(DynamicToText(array.Get(), comma), "[2.5]");
}

// A launch that shows no float must not ask the system for the user's regional settings: each conversion
// looks the format up only for the one kind of value it needs it for.
TEST(DynamicValueTest, UserFormatIsLookedUpOnlyWhereItMatters) {
  struct Case {
    const char* what;
    std::function<TDynamicValue()> make;
    bool textAsks;   // DynamicToText needs the separator
    bool floatAsks;  // DynamicToFloat needs it
  };
  const Case cases[] = {
      {"null", [] { return TDynamicValue{0}; }, false, false},
      {"integer", [] { return DynamicFromInteger(3); }, false, false},
      {"boolean", [] { return kDynamicTrue; }, false, false},
      {"float", [] { return DynamicFromFloat(2.5); }, true, false},
      {"string", [] { return DynamicFromString("2,5"); }, false, true},
      {"object holding a float", [] { return ParseDynamic(R"({"f":2.5})"); }, false, false},
      {"array holding a float", [] { return ParseDynamic("[2.5]"); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDynamicHolder v(c.make());
    int asked = 0;
    // The format is given as a callback that counts its calls. The expected count is exactly 0 or
    // 1, so a second lookup during one conversion would fail as well.
    const TUserFormat comma([&] {
      ++asked;
      TFormatSettings format;
      format.DecimalSeparator = ',';
      return format;
    });
    // The text is of no interest here; the call is made for its effect on the counter.
    DynamicToText(v.Get(), comma);
    EXPECT_EQ(asked, c.textAsks ? 1 : 0) << "DynamicToText";
    asked = 0;
    // A second format object keeps the two counts apart: whatever the first one may have
    // remembered cannot hide a lookup made by DynamicToFloat.
    const TUserFormat again([&] {
      ++asked;
      return TFormatSettings();
    });
    DynamicToFloat(v.Get(), again);
    EXPECT_EQ(asked, c.floatAsks ? 1 : 0) << "DynamicToFloat";
  }
}

TEST(DynamicValueTest, ConvertsThroughTheVariantOfACustomObject) {
  int alive = 0;
  // TCounted overrides nothing but Clone, so the results below are the defaults inherited from
  // TCustomDynamic: empty text, false and zero.
  TDynamicHolder custom(DynamicFromObject(new TCounted(alive)));
  EXPECT_EQ(DynamicKind(custom.Get()), dkCustom);
  EXPECT_EQ(DynamicToText(custom.Get(), kDotFormat), "");
  EXPECT_FALSE(DynamicToBoolean(custom.Get()));
  EXPECT_EQ(DynamicToInteger(custom.Get()), 0);
  EXPECT_EQ(DynamicToFloat(custom.Get(), kDotFormat), 0.0);
  EXPECT_EQ(DynamicToJson(custom.Get()), "");
  custom.Reset();
  EXPECT_EQ(alive, 0);
}

TEST(DynamicValueTest, CopiesAreIndependent) {
  // A negative number is used because it is a heap object; its copy must therefore be a different
  // word with the same meaning.
  TDynamicHolder negative(DynamicFromInteger(-5));
  TDynamicHolder negativeCopy(DynamicCopy(negative.Get()));
  EXPECT_NE(negativeCopy.Get(), negative.Get());
  EXPECT_EQ(DynamicToText(negativeCopy.Get(), kDotFormat), "-5");

  // Each text parses to a word that refers to the heap, so source and copy must differ as words.
  for (const char* text : {R"({"a":[1,-2,"x",{"b":2.5}],"c":true})", "[null,[[]],{}]", R"("text")", "1.5"}) {
    SCOPED_TRACE(text);
    TDynamicHolder source(ParseDynamic(text));
    const std::string json = DynamicToJson(source.Get());
    TDynamicHolder copy(DynamicCopy(source.Get()));
    EXPECT_NE(copy.Get(), source.Get());
    // The source is freed before the copy is read, so a copy that shared a nested value with it
    // would be caught. The expected JSON had to be taken before this point.
    source.Reset();
    EXPECT_EQ(DynamicToJson(copy.Get()), json);
  }

  // The setting has to survive copying at both levels, the outer object and the empty one nested
  // in it.
  TDynamicHolder ci(ParseDynamic(R"({"A":{}})", /*caseInsensitive=*/true));
  TDynamicHolder ciCopy(DynamicCopy(ci.Get()));
  EXPECT_TRUE(DynamicAsObject(ciCopy.Get())->CaseInsensitive);
  EXPECT_TRUE(DynamicAsObject(DynamicAsObject(ciCopy.Get())->GetValue("a"))->CaseInsensitive);
}

TEST(DynamicObjectTest, CaseInsensitiveNamesAreFolded) {
  TDynamicObject object(/*caseInsensitive=*/true);
  object.SetValue("Name", DynamicFromString("v"));
  EXPECT_EQ(DynamicStringView(object.GetValue("NAME")), "v");
  EXPECT_EQ(DynamicStringView(object.GetValue("name")), "v");
  // Both spellings fold to "name", so this replaces the first value instead of adding a second
  // member.
  object.SetValue("NAME", DynamicFromString("w"));
  EXPECT_EQ(Texts(*object.GetNames()), (std::vector<std::string>{"name"}));
  EXPECT_EQ(DynamicStringView(object.GetValue("Name")), "w");

  TDynamicObject sensitive(false);
  sensitive.SetValue("Name", DynamicFromInteger(1));
  EXPECT_EQ(sensitive.GetValue("NAME"), 0u);
  // Small non-negative integers can be compared as words, since equal numbers have equal words;
  // this would not hold for negative ones.
  EXPECT_EQ(sensitive.GetValue("Name"), DynamicFromInteger(1));
}

TEST(DynamicObjectTest, NamesInByteOrder) {
  TDynamicObject object(false);
  for (const char* name : {"a", "B", "_", "\xE9", "ab", ""}) object.SetValue(name, DynamicFromInteger(1));
  // Bytes count as unsigned: "B" (0x42) comes before "_" (0x5F) and "a" (0x61), and 0xE9 comes
  // last. Compared as signed characters, 0xE9 would be negative and sort ahead of the letters.
  EXPECT_EQ(Texts(*object.GetNames()), (std::vector<std::string>{"", "B", "_", "a", "ab", "\xE9"}));
  EXPECT_EQ(Texts(*TDynamicObject().GetNames()), std::vector<std::string>{});
}

TEST(DynamicObjectTest, SetValueOwnsReplacesAndRemoves) {
  int alive = 0;
  {
    TDynamicObject object(false);
    object.SetValue("gone", 0);  // removing what is not there changes nothing
    // The member tree does not exist until something is stored, and removing a name must not
    // create it.
    EXPECT_EQ(object.Members, nullptr);

    object.SetValue("x", DynamicFromObject(new TCounted(alive)));
    object.SetValue("y", DynamicFromObject(new TCounted(alive)));
    EXPECT_EQ(alive, 2);
    object.SetValue("x", DynamicFromObject(new TCounted(alive)));  // replaces: the old one is freed
    EXPECT_EQ(alive, 2);
    // Releasing the old value first would destroy the very value being stored, so an identical
    // word has to be left alone.
    object.SetValue("x", object.GetValue("x"));  // storing what is there keeps it
    EXPECT_EQ(alive, 2);
    object.SetValue("y", 0);  // null removes and frees
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(object.GetValue("y"), 0u);
    EXPECT_EQ(Texts(*object.GetNames()), (std::vector<std::string>{"x"}));

    // The clone belongs to the caller and must be released. It holds its own copy of "x", hence
    // two living objects, and one again after the release.
    TDynamicValue copy = object.Clone();
    EXPECT_EQ(alive, 2);
    DynamicRelease(copy);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);  // destroying the object releases its members
}

TEST(DynamicObjectTest, CaseInsensitiveParentPassesItsSettingToEmptyChildren) {
  TDynamicObject parent(/*caseInsensitive=*/true);
  // The raw pointer stays usable after SetValue, because the parent owns this same object and does
  // not copy it.
  auto* empty = new TDynamicObject(false);
  parent.SetValue("empty", DynamicFromObject(empty));
  EXPECT_TRUE(empty->CaseInsensitive);

  auto* filled = new TDynamicObject(false);
  filled->SetValue("K", DynamicFromInteger(1));
  parent.SetValue("filled", DynamicFromObject(filled));
  // An object that already has members keeps its setting: "K" was stored unfolded, and a lookup
  // folded to "k" would no longer find it.
  EXPECT_FALSE(filled->CaseInsensitive);

  TDynamicObject sensitive(false);
  auto* child = new TDynamicObject(false);
  sensitive.SetValue("c", DynamicFromObject(child));
  // The setting is handed down from a case-insensitive parent; a case-sensitive one leaves its
  // child as it was.
  EXPECT_FALSE(child->CaseInsensitive);
}

TEST(DynamicArrayTest, ItemsOutsideTheArrayReadAsNull) {
  TDynamicArray array;
  // Add returns the index of the new item. Null counts as an item too, so the second call returns
  // 1 and the count becomes 2.
  EXPECT_EQ(array.Add(DynamicFromInteger(1)), 0);
  EXPECT_EQ(array.Add(0), 1);
  EXPECT_EQ(array.Count(), 2);
  EXPECT_EQ(array.GetItem(-1), 0u);
  EXPECT_EQ(array.GetItem(2), 0u);
  EXPECT_EQ(array.GetItem(0), DynamicFromInteger(1));

  TDynamicArray sized(3);
  EXPECT_EQ(sized.Count(), 3);
  EXPECT_EQ(sized.GetAsString(), "[null,null,null]");
}

TEST(DynamicArrayTest, SetItemGrowsAndOwns) {
  int alive = 0;
  {
    TDynamicArray array;
    // Writing past the end grows the array to index + 1 items, here 6, and the gap 0 to 4 reads as
    // null.
    array.SetItem(5, DynamicFromObject(new TCounted(alive)));
    EXPECT_EQ(array.Count(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(array.GetItem(i), 0u) << i;
    EXPECT_EQ(alive, 1);

    array.SetItem(5, DynamicFromObject(new TCounted(alive)));  // the old item is freed
    EXPECT_EQ(alive, 1);
    // As with object members, storing the word already in the slot must not free it.
    array.SetItem(5, array.GetItem(5));
    EXPECT_EQ(alive, 1);
    // The array takes ownership even when it rejects the index, so the caller must not release the
    // value afterwards.
    array.SetItem(-1, DynamicFromObject(new TCounted(alive)));  // stores nothing, frees the value
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(array.Count(), 6);

    array.SetItem(1, DynamicFromString("x"));
    TDynamicValue copy = array.Clone();
    EXPECT_EQ(alive, 2);
    // ASSERT stops the test here, since the next lines dereference the result.
    ASSERT_NE(DynamicAsArray(copy), nullptr);
    EXPECT_EQ(DynamicAsArray(copy)->Count(), 6);
    EXPECT_EQ(DynamicStringView(DynamicAsArray(copy)->GetItem(1)), "x");
    DynamicRelease(copy);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(NumberTextTest, IntegerReading) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Leading spaces are accepted but a trailing one is not. Hexadecimal text is taken as a 32-bit
  // pattern, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and is refused. Decimal text
  // must lie in the signed range.
  const Case cases[] = {
      {"0", true, 0},           {"-0", true, 0},
      {"+17", true, 17},        {"  42", true, 42},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0}, {"-2147483649", false, 0},
      {"$ff", true, 255},       {"0x7FFFFFFF", true, 2147483647},
      {"$FFFFFFFF", true, -1},  {"$100000000", false, 0},
      {"", false, 0},           {"-", false, 0},
      {"$", false, 0},          {"12 ", false, 0},
      {"1.0", false, 0},        {"abc", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 99, so finding it again proves that a failed read leaves the output
    // untouched.
    std::int32_t value = 99;
    EXPECT_EQ(TryTextToInt32(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 99);
  }
}

TEST(NumberTextTest, FloatReading) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    double value;
  };
  // Unlike the integer reader, this one accepts a trailing space. A digit on one side of the
  // separator is enough, but an exponent needs digits. Grouped thousands, hexadecimal and values
  // too large for a double, such as 1e999, are refused.
  const Case cases[] = {
      {"1.5", '.', true, 1.5},      {" -2.25 ", '.', true, -2.25}, {"1,5", ',', true, 1.5},
      {"1.5", ',', false, 0},       {"+3", '.', true, 3},           {".5", '.', true, 0.5},
      {"5.", '.', true, 5},         {"1e3", '.', true, 1000},       {"1.5E-2", '.', true, 0.015},
      {"1e", '.', false, 0},        {"", '.', false, 0},             {".", '.', false, 0},
      {"1.2.3", '.', false, 0},     {"1e999", '.', false, 0},        {"0x10", '.', false, 0},
      {"1,000.5", '.', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 99;
    EXPECT_EQ(TryTextToFloat(c.text, TFormatSettings{c.separator, ' '}, value), c.ok);
    // A refused text must leave the 99 in place, as in the integer test.
    EXPECT_EQ(value, c.ok ? c.value : 99);
  }
}

}  // namespace
}  // namespace kaldo
