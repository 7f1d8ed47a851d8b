#include "data/exact_decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "data/number_text.h"

namespace kaldo {
namespace {

std::string Leading(double x, int count, int& exponent, bool& rest) {
  std::string digits(count, '?');
  LeadingDecimalDigits(x, count, digits.data(), exponent, rest);
  return digits;
}

// The exact expansions below are those of the binary values (e.g. 0.1 is 0.1000000000000000055511...).
TEST(ExactDecimalTest, LeadingDigitsAreCutFromTheExactExpansion) {
  struct Case {
    double x;
    int count;
    const char* digits;
    int exponent;
    bool rest;
  };
  const Case cases[] = {
      {1.5, 5, "15000", 0, false},
      {0.015, 5, "14999", -2, true},  // 0.01499999999999999944...
      {0.1, 17, "10000000000000000", -1, true},
      {0.1, 18, "100000000000000005", -1, true},
      {0.1, 55, "1000000000000000055511151231257827021181583404541015625", -1, false},
      {9007199254740992.0, 16, "9007199254740992", 15, false},
      {9007199254740992.0, 20, "90071992547409920000", 15, false},
      {1e23, 23, "99999999999999991611392", 22, false},
      {1e23, 22, "9999999999999999161139", 22, true},
      {123456789012345.6, 20, "12345678901234559375", 14, false},
      {5e-324, 17, "49406564584124654", -324, true},
      {2.2250738585072014e-308, 17, "22250738585072013", -308, true},
      {1.7976931348623157e308, 17, "17976931348623157", 308, true},
      {-2.5, 2, "25", 0, false},  // the sign is not part of the digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    int exponent = 0;
    bool rest = !c.rest;
    EXPECT_EQ(Leading(c.x, c.count, exponent, rest), c.digits);
    EXPECT_EQ(exponent, c.exponent);
    EXPECT_EQ(rest, c.rest);
  }
}

// Random doubles of every magnitude against the standard library's exact printing of all their digits.
TEST(ExactDecimalTest, LeadingDigitsMatchTheFullExpansion) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = random() & ~(std::uint64_t{1} << 63);
    if ((bits >> 52) == 0x7FF || bits == 0) continue;  // infinity, NaN, zero
    double x;
    std::memcpy(&x, &bits, sizeof x);
    char full[800];
    auto r = std::to_chars(full, full + sizeof full, x, std::chars_format::scientific, 770);
    ASSERT_EQ(r.ec, std::errc());
    *r.ptr = '\0';
    // full: d.ddd...e[+-]nn
    std::string expansion = std::string(1, full[0]) + std::string(full + 2, std::strchr(full, 'e'));
    const int wantExponent = std::atoi(std::strchr(full, 'e') + 1);
    const int count = 1 + static_cast<int>(random() % 30);
    int exponent = 0;
    bool rest = false;
    const std::string got = Leading(x, count, exponent, rest);
    SCOPED_TRACE(full);
    ASSERT_EQ(got, expansion.substr(0, count));
    ASSERT_EQ(exponent, wantExponent);
    ASSERT_EQ(rest, expansion.find_first_not_of('0', count) != std::string::npos);
  }
}

double Read(const std::string& text, bool& ok) {
  double value = -1;
  ok = TryTextToFloat(text, TFormatSettings{'.', ','}, value);
  return value;
}

// The compiler reads each literal exactly, so the literal is the expected value of its own text.
#define KALDO_EXACT(literal) {#literal, literal}

TEST(ExactDecimalTest, ReadingRoundsToTheNearestDouble) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      KALDO_EXACT(0.1),
      KALDO_EXACT(9007199254740993.0),  // halfway: to the even neighbour below
      KALDO_EXACT(9007199254740995.0),  // halfway: to the even neighbour above
      KALDO_EXACT(9007199254740993.0000000000000000000000000000001),  // just above halfway
      KALDO_EXACT(9007199254740994.9999999999999999999999999999999),
      KALDO_EXACT(1e23),
      KALDO_EXACT(8.98846567431158e307),
      KALDO_EXACT(1.7976931348623157e308),
      KALDO_EXACT(1.7976931348623158e308),  // below the halfway point to 2^1024: still the largest
      KALDO_EXACT(2.2250738585072011e-308),  // between the largest subnormal and the smallest normal
      KALDO_EXACT(2.2250738585072012e-308),
      KALDO_EXACT(2.2250738585072014e-308),
      KALDO_EXACT(4.9406564584124654e-324),
      KALDO_EXACT(2.4703282292062328e-324),  // just above half the smallest subnormal: rounds up to it
      KALDO_EXACT(7.4109846876186982e-324),  // just above halfway between the first two subnormals
      KALDO_EXACT(1.00000000000000011102230246251565404236316680908203125),  // halfway above 1: to 1
      KALDO_EXACT(1.00000000000000011102230246251565404236316680908203126),
      KALDO_EXACT(123456789012345678901234567890e-10),
      KALDO_EXACT(0.000000000000000000000000000000000000001e39),
      KALDO_EXACT(3.14159265358979323846264338327950288419716939937510582097494459),
      KALDO_EXACT(0.0),
      KALDO_EXACT(00000.000e-99999),
      KALDO_EXACT(0e999999999999999999999),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = false;
    const double got = Read(c.text, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(std::signbit(got), std::signbit(c.want));
  }
}

TEST(ExactDecimalTest, ReadingFailsOutsideTheDoubles) {
  const char* cases[] = {
      "1.7976931348623159e308",   // halfway to 2^1024 and beyond: infinity
      "1e309",
      "1e99999999999999999999999",
      "2.4703282292062327e-324",  // below half the smallest subnormal: zero
      "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324",
      "1e-400",
      "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e-250",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    bool ok = true;
    Read(text, ok);
    EXPECT_FALSE(ok);
  }
}

// Exactly halfway between two neighbouring doubles, as decimal text: the sum of their exact expansions,
// halved digit by digit on the text.
std::string Midpoint(double a, double b) {
  auto digitsOf = [](double x) {
    char buf[1500];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1100);
    return std::string(buf, r.ptr);
  };
  std::string x = digitsOf(a), y = digitsOf(b);
  // Same layout: pad the integer parts.
  const std::size_t ix = x.find('.'), iy = y.find('.');
  if (ix < iy) x.insert(0, iy - ix, '0');
  if (iy < ix) y.insert(0, ix - iy, '0');
  std::string sum(x.size() + 1, '0');
  int carry = 0;
  for (std::size_t i = x.size(); i-- > 0;) {
    if (x[i] == '.') {
      sum[i + 1] = '.';
      continue;
    }
    int d = (x[i] - '0') + (y[i] - '0') + carry;
    sum[i + 1] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  sum[0] = static_cast<char>('0' + carry);
  std::string half;
  int remainder = 0;
  for (char c : sum) {
    if (c == '.') {
      half += '.';
      continue;
    }
    int d = remainder * 10 + (c - '0');
    half += static_cast<char>('0' + d / 2);
    remainder = d % 2;
  }
  if (remainder) half += '5';
  return half;
}

// Random neighbours of every magnitude: their midpoint, and the texts just above and below it, each far
// beyond the 800 digits after which only "is there more" counts, against the standard library's reader.
TEST(ExactDecimalTest, ReadingDecidesHalfwayCasesLikeTheStandardReader) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 400; ++i) {
    std::uint64_t bits = random() & ~(std::uint64_t{1} << 63);
    if ((bits >> 52) >= 0x7FE) continue;
    double a, b;
    std::memcpy(&a, &bits, sizeof a);
    b = std::nextafter(a, std::numeric_limits<double>::infinity());
    const std::string mid = Midpoint(a, b);
    const std::string above = mid + std::string(900, '0') + "1";
    std::string below = mid;
    for (std::size_t k = below.size(); k-- > 0;) {  // mid minus one unit in its last place, then 9s
      if (below[k] == '.') continue;
      if (below[k] != '0') {
        --below[k];
        break;
      }
      below[k] = '9';
    }
    below += std::string(900, '9');
    for (const std::string& text : {mid, above, below}) {
      SCOPED_TRACE(text.substr(0, 40) + "... (" + std::to_string(text.size()) + " characters)");
      double want = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), want);
      ASSERT_EQ(r.ec, std::errc());
      bool ok = false;
      ASSERT_EQ(Read(text, ok), want);
      ASSERT_TRUE(ok);
    }
  }
}

// Short random texts, as configurations and payloads hold them, against the standard library's reader.
TEST(ExactDecimalTest, ReadingShortTextsMatchesTheStandardReader) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int digits = 1 + static_cast<int>(random() % 25);
    for (int k = 0; k < digits; ++k) text += static_cast<char>('0' + random() % 10);
    if (random() % 2) text.insert(random() % (text.size() + 1), ".");
    if (text == ".") text = "0";
    text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    SCOPED_TRACE(text);
    double want = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), want);
    bool ok = false;
    const double got = Read(text, ok);
    ASSERT_EQ(ok, r.ec == std::errc());
    if (ok) {
      ASSERT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace kaldo
