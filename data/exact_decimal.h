#pragma once
// Exact conversions between doubles and decimal digits, by plain integer arithmetic on the whole value:
// no floating-point operation (so the x87 unit of a 32-bit build cannot round twice), no locale, and no
// table of powers. They are slower than the shortest-digit algorithms of the standard library, which is of
// no account for the few numbers a launch reads or writes, and keep those algorithms' 200 KB of tables
// out of the executable.

#include <cstdint>
#include <string_view>

namespace kaldo {

// The leading significant decimal digits of |x| (x finite and nonzero): digits[0..count) receives the
// first count digits ('0'..'9') of its exact decimal expansion, cut off, not rounded, and zero-padded
// where the expansion is shorter; exponent receives the power of ten of digits[0] (so 1.5 gives "15..."
// and 0, 0.015 gives "15..." and -2). rest tells whether a nonzero digit follows the ones returned.
// 1 <= count <= 800.
void LeadingDecimalDigits(double x, int count, char* digits, int& exponent, bool& rest);

// The double nearest to 0.d1d2d3... * 10^exponent, where digits holds d1 d2 ... ('0'..'9' only, any length,
// leading zeros allowed), ties going to the even neighbour; positive. True with value set, or false, with
// value untouched, when the number is not zero but rounds to infinity or to zero. All digits zero (or
// none) give 0 for every exponent.
bool DecimalToDouble(std::string_view digits, std::int64_t exponent, double& value);

}  // namespace kaldo
