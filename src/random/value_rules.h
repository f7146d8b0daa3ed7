// The value rules: what each random field of a table is drawn as.
//
//   uniform_int(a, b)     int in the closed range [a, b]; one engine output, rarely more
//   uniform_real(a, b)    double in [a, b); exactly two engine outputs
//   random_string(n)      n characters of [a-zA-Z0-9]; one engine output each, rarely more
//   random_date()         local "YYYY-MM-DD HH:MM:SS" in [clock, clock + 365 days]; one output
//
// (The credit coins come from the C library's rand() sequence: random/credit_coins.h.)
// Every rule draws from `gen`, the calling thread's engine, and gives
// exactly what std::uniform_int_distribution / std::uniform_real_distribution give on a
// std::mt19937 in the same state. Safe from any thread once the date clock is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "random/engine.h"

namespace tpccgen {

// REQUIRES: a <= b.
inline int uniform_int(int a, int b) {
  const std::uint64_t width = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
  // The whole 32-bit range takes one output as it is; any other width is a bounded draw.
  const std::uint32_t draw =
      width > 0xffffffffU ? gen() : bounded_draw(gen, static_cast<std::uint32_t>(width));
  return static_cast<int>(static_cast<std::uint32_t>(a) + draw);
}

// a + (b - a) * u, u in [0, 1) made from two outputs; below b but for rounding of the sum.
inline double uniform_real(double a, double b) {
  const double low = gen();
  const double high = gen();
  double unit = (low + high * 0x1p32) * 0x1p-64;
  if (unit >= 1.0) [[unlikely]]
    unit = 0x1.fffffffffffffp-1;
  return unit * (b - a) + a;
}

char* put_random_string_slowly(char* out, std::size_t length);

// Writes `length` random characters at `out`; returns the end of what it wrote.
inline char* put_random_string(char* out, std::size_t length) {
  mt19937_engine& engine = gen;
  if (length <= engine.plain_letters()) [[likely]] {
    std::memcpy(out, engine.pending_letters(), length);
    engine.skip(length);
    return out + length;
  }
  return put_random_string_slowly(out, length);
}
std::string random_string(std::size_t length);

// The clock dates are drawn from: pinned to one instant, or (nullopt) read at every draw.
// Set it before any thread draws a date.
void set_date_clock(std::optional<std::time_t> pinned);

inline constexpr std::size_t k_date_chars = 19;
inline constexpr int k_date_span_seconds = 365 * 24 * 60 * 60;

// Writes a random date's 19 characters at `out`; returns the end of what it wrote.
char* put_random_date(char* out);
std::string random_date();

}  // namespace tpccgen
