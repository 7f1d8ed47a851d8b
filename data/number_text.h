#pragma once
// Number formatting and reading for the dynamic value model and its JSON writer: the 15-digit float
// form, the run-time's integer reading, and its locale-dependent float reading.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/lazy.h"

namespace kaldo {

// The part of a number-format record that number texts depend on.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

// The JSON writer's record: "." and ",", whatever the user's regional settings say, so JSON numbers
// never depend on the locale. Constant from start-up to the end of the run.
extern const TFormatSettings JsonFormatSettings;

// The user's regional settings, used where values become text for people and where text is read as a
// float (DynamicToText, DynamicToFloat). Looked up when a float first needs them, so a run that shows no
// float to people never asks the system; the start-up says where from (config/settings.h).
using TUserFormat = TLazy<TFormatSettings>;

// Enough room for every text that FormatFloat15 writes.
inline constexpr std::size_t kFloatTextMax = 32;

// Appends x rounded to 15 significant digits (exact ties away from zero), trailing zeros dropped:
// fixed notation when the rounded value is 0 or 0.0001 <= |rounded| < 1e15, else d[.ddd]E[-]n.
// With appendPointZero, ".0" follows when x itself is whole and no "E" was written (the JSON form).
// x must be finite.
std::size_t FormatFloat15(double x, char decimalSeparator, bool appendPointZero, char* out);

// The JSON form of a float ("1.0", "0.333333333333333", "1E20"). JSON knows no infinity or NaN: an
// infinite value is written "1E999" or "-1E999", which the reader reads back as the same infinity, and
// NaN as "null".
void AppendJsonFloat(std::string& out, double x);

// The float as text for people: the 15-digit form with the decimal separator of format and without ".0";
// "INF", "-INF" and "NAN" for the values that have no digits (the run-time's own texts for them).
std::string FloatToText(double x, const TFormatSettings& format);

// The run-time's standard integer reading: optional blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "$" or "0x"; nothing may follow. The value must fit 32 bits (hexadecimal
// digits give the bit pattern, so "$FFFFFFFF" is -1). False, with value untouched, when the text does
// not read.
bool TryTextToInt32(std::string_view text, std::int32_t& value);

// The run-time's locale-dependent float reading: optional blanks, an optional sign, digits with at most
// one decimal separator (at least one digit in all), an optional exponent ("e" or "E", an optional sign,
// digits), optional trailing blanks. False, with value untouched, when the text does not read or the
// value is out of the double range.
bool TryTextToFloat(std::string_view text, const TFormatSettings& settings, double& value);

}  // namespace kaldo
