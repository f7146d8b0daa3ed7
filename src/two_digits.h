// Decimal digits two at a time: the text of 00 to 99, so that numbers are written with one
// table lookup per pair of digits rather than a division per digit. Constant; safe anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace tpccgen {

inline constexpr std::array<char, 200> k_two_digits = [] {
  std::array<char, 200> digits{};
  for (std::size_t i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// Writes `value` as two digits at `out`; returns the end. REQUIRES: value < 100.
inline char* put_two_digits(char* out, unsigned value) {
  std::memcpy(out, &k_two_digits[std::size_t{2} * value], 2);
  return out + 2;
}

}  // namespace tpccgen
