#include "data/exact_decimal.h"

#include <cstdlib>
#include <cstring>

namespace kaldo {

namespace {

// A natural number in base 10^9, least significant limb first. The capacity holds every number the two
// conversions build: at most about 1,150 digits (an 801-digit mantissa scaled by the powers of two and
// five that line it up with a double), well below the 2,700 digits that fit.
class TBigDecimal {
 public:
  static constexpr std::uint32_t kBase = 1000000000;
  static constexpr int kCapacity = 300;

  TBigDecimal() = default;
  explicit TBigDecimal(std::uint64_t n) {
    while (n != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(n % kBase);
      n /= kBase;
    }
  }

  bool IsZero() const { return size_ == 0; }

  // Appends decimal digits below the ones already held: value = value * 10^len(digits) + digits.
  void AppendDigits(std::string_view digits) {
    // Nine digits at a time: one multiplication each.
    std::size_t i = 0;
    while (i < digits.size()) {
      std::size_t group = digits.size() - i >= 9 ? 9 : digits.size() - i;
      std::uint32_t value = 0, scale = 1;
      for (std::size_t k = 0; k < group; ++k) {
        value = value * 10 + static_cast<std::uint32_t>(digits[i + k] - '0');
        scale *= 10;
      }
      MultiplyAdd(scale, value);
      i += group;
    }
  }

  // value = value * factor + addend; factor < 2^32.
  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      std::uint64_t t = static_cast<std::uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(t % kBase);
      carry = t / kBase;
    }
    while (carry != 0) {
      // The conversions never come near the capacity (see above); a fault must not write past it.
      if (size_ == kCapacity) std::abort();
      limbs_[size_++] = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }

  void MultiplyByPowerOf2(std::int64_t n) {
    for (; n >= 31; n -= 31) MultiplyAdd(std::uint32_t{1} << 31, 0);
    if (n > 0) MultiplyAdd(std::uint32_t{1} << n, 0);
  }

  void MultiplyByPowerOf5(std::int64_t n) {
    constexpr std::uint32_t k5to13 = 1220703125;
    for (; n >= 13; n -= 13) MultiplyAdd(k5to13, 0);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    if (rest != 1) MultiplyAdd(rest, 0);
  }

  void Halve() {
    std::uint64_t remainder = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      std::uint64_t t = remainder * kBase + limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(t / 2);
      remainder = t % 2;
    }
    Trim();
  }

  // value -= other; other <= value.
  void Subtract(const TBigDecimal& other) {
    std::int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      std::int64_t t = static_cast<std::int64_t>(limbs_[i]) - borrow - (i < other.size_ ? other.limbs_[i] : 0);
      borrow = t < 0;
      limbs_[i] = static_cast<std::uint32_t>(t < 0 ? t + kBase : t);
    }
    Trim();
  }

  friend int Compare(const TBigDecimal& a, const TBigDecimal& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

  // The number of decimal digits (0 for zero).
  int DigitCount() const {
    if (size_ == 0) return 0;
    int n = 9 * (size_ - 1);
    for (std::uint32_t top = limbs_[size_ - 1]; top != 0; top /= 10) ++n;
    return n;
  }

  // Decimal digit i, counted from the most significant one (0).
  int DigitAt(int i) const {
    int fromLow = DigitCount() - 1 - i;
    std::uint32_t limb = limbs_[fromLow / 9];
    for (int k = fromLow % 9; k > 0; --k) limb /= 10;
    return static_cast<int>(limb % 10);
  }

 private:
  void Trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  std::uint32_t limbs_[kCapacity];
  int size_ = 0;
};

constexpr int kMantissaBits = 52;
constexpr int kMinBinaryExponent = -1074;  // of the last mantissa bit of a subnormal
constexpr int kMaxBinaryExponent = 971;    // of the last mantissa bit of the largest finite double

// Beyond this many significant digits only whether the rest is zero matters: a value halfway between two
// doubles has at most 767 significant digits.
constexpr std::size_t kMaxSignificantDigits = 800;

}  // namespace

void LeadingDecimalDigits(double x, int count, char* digits, int& exponent, bool& rest) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> kMantissaBits) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << kMantissaBits) - 1);
  int e2;
  if (biased == 0) {
    e2 = kMinBinaryExponent;
  } else {
    mantissa |= std::uint64_t{1} << kMantissaBits;
    e2 = biased - 1075;
  }
  // |x| = mantissa * 2^e2 = mantissa * 5^-e2 * 10^e2: an integer times a power of ten either way.
  TBigDecimal n(mantissa);
  int shift = 0;
  if (e2 >= 0) {
    n.MultiplyByPowerOf2(e2);
  } else {
    n.MultiplyByPowerOf5(-e2);
    shift = e2;
  }
  const int total = n.DigitCount();
  exponent = total - 1 + shift;
  for (int i = 0; i < count; ++i) digits[i] = static_cast<char>('0' + (i < total ? n.DigitAt(i) : 0));
  rest = false;
  for (int i = count; i < total && !rest; ++i) rest = n.DigitAt(i) != 0;
}

bool DecimalToDouble(std::string_view digits, std::int64_t exponent, double& value) {
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  std::size_t last = digits.size();
  while (last > first && digits[last - 1] == '0') --last;
  if (first == last) {
    value = 0;
    return true;
  }
  // value = 0.D * 10^e10 with D = digits[first..last) and no leading zero.
  const std::int64_t e10 = exponent - static_cast<std::int64_t>(first);
  // 0.1 * 10^e10 <= value < 10^e10: far outside the doubles, nothing needs computing.
  if (e10 > 309) return false;
  if (e10 < -324) return false;

  std::string_view d = digits.substr(first, last - first);
  bool sticky = false;
  if (d.size() > kMaxSignificantDigits) {
    d = d.substr(0, kMaxSignificantDigits);
    sticky = true;  // the cut-off part is not zero: its last digit was not
  }
  // value = num / den exactly (up to the sticky digit, which only breaks ties).
  TBigDecimal num, den(1);
  num.AppendDigits(d);
  if (sticky) num.AppendDigits("1");
  std::int64_t p10 = e10 - static_cast<std::int64_t>(d.size()) - (sticky ? 1 : 0);
  if (p10 >= 0) {
    num.MultiplyByPowerOf2(p10);
    num.MultiplyByPowerOf5(p10);
  } else {
    den.MultiplyByPowerOf2(-p10);
    den.MultiplyByPowerOf5(-p10);
  }

  // The binary exponent of the leading bit: 2^lead <= value < 2^(lead+1). Estimated from the decimal
  // exponent (log2(10) = 3.3219...), then corrected by exact comparisons.
  auto compareWithPowerOf2 = [&](std::int64_t k) {  // value against 2^k
    TBigDecimal a = num, b = den;
    if (k >= 0) {
      b.MultiplyByPowerOf2(k);
    } else {
      a.MultiplyByPowerOf2(-k);
    }
    return Compare(a, b);
  };
  std::int64_t lead = (e10 - 1) * 108853 / 32768;
  while (compareWithPowerOf2(lead) < 0) --lead;
  while (compareWithPowerOf2(lead + 1) >= 0) ++lead;

  if (lead > kMaxBinaryExponent + kMantissaBits) return false;
  // The exponent of the mantissa's last bit; subnormals keep the smallest one and fewer bits.
  std::int64_t e2 = lead - kMantissaBits;
  if (e2 < kMinBinaryExponent) e2 = kMinBinaryExponent;
  if (e2 >= 0) {
    den.MultiplyByPowerOf2(e2);
  } else {
    num.MultiplyByPowerOf2(-e2);
  }
  // mantissa = floor(num / den) < 2^53, one bit at a time.
  std::uint64_t mantissa = 0;
  TBigDecimal step = den;
  step.MultiplyByPowerOf2(kMantissaBits);
  for (int bit = kMantissaBits; bit >= 0; --bit) {
    if (Compare(num, step) >= 0) {
      num.Subtract(step);
      mantissa |= std::uint64_t{1} << bit;
    }
    if (bit > 0) step.Halve();
  }
  // Round to nearest, ties to even: the remainder against half the divisor.
  num.MultiplyAdd(2, 0);
  const int half = Compare(num, den);
  if (half > 0 || (half == 0 && (mantissa & 1) != 0)) ++mantissa;
  if (mantissa == std::uint64_t{1} << (kMantissaBits + 1)) {
    mantissa >>= 1;
    ++e2;
  }
  if (mantissa == 0) return false;
  if (e2 > kMaxBinaryExponent) return false;

  std::uint64_t bits;
  if (mantissa < std::uint64_t{1} << kMantissaBits) {
    bits = mantissa;  // subnormal (e2 is the smallest exponent); rounding up may have made it normal
  } else {
    bits = (static_cast<std::uint64_t>(e2 + 1075) << kMantissaBits) | (mantissa & ((std::uint64_t{1} << kMantissaBits) - 1));
  }
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

}  // namespace kaldo
