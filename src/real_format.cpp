#include "real_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "two_digits.h"

namespace tpccgen {

namespace {

// 10^k for k = 0..9, all exact doubles.
constexpr double k_powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// The doubles nearest 10^e for e = -4..4: where each decimal exponent starts.
constexpr double k_exponent_starts[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4};

// The exact conversion, for the values the fast path declines.
char* put_real_exactly(char* out, double value) {
  return std::to_chars(out, out + k_max_real_chars, value, std::chars_format::general, 6).ptr;
}

// Writes the six digits of `mantissa` (100000..999999) with the decimal point after
// `exponent + 1` of them (exponent -4..5), then drops trailing zeros and a bare point.
char* put_fixed(char* out, std::uint32_t mantissa, int exponent) {
  char digits[6];
  put_two_digits(put_two_digits(put_two_digits(digits, mantissa / 10000), mantissa / 100 % 100),
                 mantissa % 100);
  int significant = 6;
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  if (exponent < 0) {
    const int zeros = -exponent - 1;
    std::memcpy(out, "0.000", 2 + static_cast<std::size_t>(zeros));
    out += 2 + zeros;
    std::memcpy(out, digits, static_cast<std::size_t>(significant));
    return out + significant;
  }
  const int integer_digits = exponent + 1;
  std::memcpy(out, digits, static_cast<std::size_t>(integer_digits));
  out += integer_digits;
  if (significant > integer_digits) {
    *out++ = '.';
    const auto fraction = static_cast<std::size_t>(significant - integer_digits);
    std::memcpy(out, digits + integer_digits, fraction);
    out += fraction;
  }
  return out;
}

}  // namespace

// Fast path for 1e-4 <= value < 1e5: one scaling by an exact power of ten leaves an error far
// below 1e-9 of a unit, so the rounding to six digits is decided correctly unless the scaled
// value lies that close to a half; those rare values, and all others, take the exact path.
char* put_real(char* out, double value) {
  if (!(value >= 1e-4 && value < 1e5)) {
    if (value == 0.0 && !std::signbit(value)) {
      *out = '0';
      return out + 1;
    }
    return put_real_exactly(out, value);
  }
  int exponent = 4;
  while (value < k_exponent_starts[exponent + 4]) --exponent;
  const double scaled = value * k_powers_of_ten[5 - exponent];
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return put_real_exactly(out, value);
  std::uint32_t mantissa = whole + (fraction > 0.5 ? 1U : 0U);
  if (mantissa == 1000000) {
    mantissa = 100000;
    ++exponent;
  } else if (mantissa < 100000) {
    // Just below a power of ten that its nearest double overshoots: let the exact path decide.
    return put_real_exactly(out, value);
  }
  return put_fixed(out, mantissa, exponent);
}

}  // namespace tpccgen
