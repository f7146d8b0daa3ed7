// Writes doubles as printf's "%g" does: 6 significant digits, fixed notation while the decimal
// exponent after rounding lies in [-4, 5], scientific otherwise, trailing zeros and a trailing
// decimal point removed. Pure functions; safe from any thread.
#pragma once

#include <cstddef>

namespace tpccgen {

// The longest text put_real writes for a finite double ("-1.23457e-308").
inline constexpr std::size_t k_max_real_chars = 13;

// Writes `value` at `out` and returns the end of what it wrote.
// REQUIRES: `value` is finite and room for k_max_real_chars at `out`.
char* put_real(char* out, double value);

}  // namespace tpccgen
