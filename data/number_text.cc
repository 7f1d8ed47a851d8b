#include "data/number_text.h"

#include <cmath>
#include <cstring>

#include "data/exact_decimal.h"
#include "support/text.h"

namespace kaldo {

const TFormatSettings JsonFormatSettings{'.', ','};

namespace {

// A nonzero double rounded to at most 15 significant digits: Digits[0..Count) without trailing zeros,
// value = 0.Digits * 10^(Exponent + 1), i.e. the first digit stands for 10^Exponent.
struct TDecimal15 {
  char Digits[17];
  int Count;
  int Exponent;
};

void RoundTo15(double x, TDecimal15& d) {
  // Sixteen digits cut off from the exact expansion decide the rounding: a sixteenth digit of 5 or more
  // rounds up, which takes an exact tie away from zero, as people round.
  char digits[16];
  int exponent;
  bool rest;
  LeadingDecimalDigits(x, 16, digits, exponent, rest);
  int count = 15;
  if (digits[15] >= '5') {
    int i = 14;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  std::memcpy(d.Digits, digits, count);
  d.Count = count;
  d.Exponent = exponent;
}

char* WriteUnsigned(char* out, unsigned value) {
  char tmp[12];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = tmp[--n];
  return out;
}

// 1e999 overflows to infinity in the reader, so the writer's form for infinity reads back unchanged.
constexpr std::string_view kJsonInfinity = "1E999";

}  // namespace

std::size_t FormatFloat15(double x, char decimalSeparator, bool appendPointZero, char* out) {
  char* p = out;
  if (x == 0) {
    // -0.0 is not negative: it is written as 0.
    *p++ = '0';
    if (appendPointZero) {
      *p++ = '.';
      *p++ = '0';
    }
    return p - out;
  }
  TDecimal15 d;
  RoundTo15(x, d);
  if (x < 0) *p++ = '-';
  const int e = d.Exponent;
  if (e >= -4 && e <= 14) {
    if (e >= 0) {
      for (int i = 0; i <= e; ++i) *p++ = i < d.Count ? d.Digits[i] : '0';
      if (d.Count > e + 1) {
        *p++ = decimalSeparator;
        for (int i = e + 1; i < d.Count; ++i) *p++ = d.Digits[i];
      }
    } else {
      *p++ = '0';
      *p++ = decimalSeparator;
      for (int i = 0; i < -e - 1; ++i) *p++ = '0';
      for (int i = 0; i < d.Count; ++i) *p++ = d.Digits[i];
    }
    // Below 1e15 a double without fraction is exact, so it has no fraction digits either.
    if (appendPointZero && std::trunc(x) == x) {
      *p++ = '.';
      *p++ = '0';
    }
  } else {
    *p++ = d.Digits[0];
    if (d.Count > 1) {
      *p++ = decimalSeparator;
      for (int i = 1; i < d.Count; ++i) *p++ = d.Digits[i];
    }
    *p++ = 'E';
    if (e < 0) *p++ = '-';
    p = WriteUnsigned(p, static_cast<unsigned>(e < 0 ? -e : e));
  }
  return p - out;
}

void AppendJsonFloat(std::string& out, double x) {
  if (std::isnan(x)) {
    out.append("null", 4);
  } else if (std::isinf(x)) {
    if (x < 0) out += '-';
    out += kJsonInfinity;
  } else {
    char buf[kFloatTextMax];
    out.append(buf, FormatFloat15(x, JsonFormatSettings.DecimalSeparator, /*appendPointZero=*/true, buf));
  }
}

std::string FloatToText(double x, const TFormatSettings& format) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  char buf[kFloatTextMax];
  return std::string(buf, FormatFloat15(x, format.DecimalSeparator, false, buf));
}

bool TryTextToInt32(std::string_view text, std::int32_t& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return false;
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    int d = hex ? HexDigitValue(text[i]) : (IsAsciiDigit(text[i]) ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + d;
    if (magnitude > 0xFFFFFFFFu) return false;
  }
  std::int64_t v;
  if (hex) {
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  } else {
    if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
    v = static_cast<std::int64_t>(magnitude);
  }
  value = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

bool TryTextToFloat(std::string_view text, const TFormatSettings& settings, double& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The digits without the separator; the number is 0.digits * 10^exponent.
  std::string digits;
  digits.reserve(n - i);
  std::int64_t exponent = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (IsAsciiDigit(c)) {
      digits += c;
      if (!point) ++exponent;
    } else if (c == settings.DecimalSeparator && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    // Any exponent beyond this one is out of range with any number of digits a text can hold.
    constexpr std::int64_t kExponentCap = std::int64_t{1} << 50;
    std::int64_t e = 0;
    int expDigits = 0;
    for (; i < n && IsAsciiDigit(text[i]); ++i, ++expDigits)
      if (e < kExponentCap) e = e * 10 + (text[i] - '0');
    if (expDigits == 0) return false;
    exponent += negativeExponent ? -e : e;
  }
  if (i != n) return false;
  double v;
  if (!DecimalToDouble(digits, exponent, v)) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace kaldo
