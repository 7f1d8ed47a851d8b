// The exact float conversions against the standard library's, on texts and doubles built from the input:
// the first two bytes give a decimal exponent, the rest the digits (any length, so the cut-off after 800
// significant digits is reached) and where the point goes; the first eight bytes, as a double, are
// taken apart into their leading digits. Any difference aborts. The raw input also goes through the
// float reading as it stands, for the sanitizers.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/exact_decimal.h"
#include "data/number_text.h"

namespace {

using namespace kaldo;

[[noreturn]] void Mismatch(const char* what, const std::string& text) {
  std::fprintf(stderr, "exact decimal: %s\ninput: %.3000s\n", what, text.c_str());
  std::abort();
}

void CheckReading(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const int exponent = static_cast<std::int16_t>(data[0] | (data[1] << 8)) % 1200;
  std::string digits;
  for (std::size_t i = 3; i < size; ++i) digits += static_cast<char>('0' + data[i] % 10);
  if (digits.empty()) return;
  const std::size_t point = data[2] % (digits.size() + 1);
  const std::string text = digits.substr(0, point) + "." + digits.substr(point) + "e" + std::to_string(exponent);

  double want = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), want);
  double got = 0;
  const bool ok = DecimalToDouble(digits, static_cast<std::int64_t>(point) + exponent, got);
  if (ok != (r.ec == std::errc())) Mismatch(ok ? "reads what the standard reader refuses" : "refuses a number", text);
  if (ok && std::memcmp(&got, &want, sizeof got) != 0) Mismatch("reads another double", text);
}

void CheckDigits(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  double x;
  std::memcpy(&x, data, sizeof x);
  if (!std::isfinite(x) || x == 0) return;
  char full[800];
  auto r = std::to_chars(full, full + sizeof full - 1, x, std::chars_format::scientific, 770);
  *r.ptr = '\0';
  const char* e = std::strchr(full, 'e');
  const char* mantissa = full[0] == '-' ? full + 1 : full;  // d.ddd...
  const std::string expansion = std::string(1, mantissa[0]) + std::string(mantissa + 2, e);
  char digits[40];
  int exponent = 0;
  bool rest = false;
  LeadingDecimalDigits(x, 40, digits, exponent, rest);
  if (std::string(digits, 40) != expansion.substr(0, 40) || exponent != std::atoi(e + 1) ||
      rest != (expansion.find_first_not_of('0', 40) != std::string::npos))
    Mismatch("leading digits differ", full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckReading(data, size);
  CheckDigits(data, size);
  double value = 0;
  TryTextToFloat(std::string_view(reinterpret_cast<const char*>(data), size), TFormatSettings{'.', ','}, value);
  return 0;
}
