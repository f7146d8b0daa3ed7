// The value rules of the benchmark's own population (`--rules tpcc`).
//
//   put_a_string(out, low, high)   letters and digits, length uniform in [low, high]; one
//                                  output for the length, then one per character (rarely more)
//   put_letters(out, n)            n letters a-z A-Z; one output each (rarely more)
//   put_n_string(out, n)           n digits 0-9; one output each (rarely more)
//   put_zip(out)                   4 digits, then "11111"; 9 characters
//   put_data(out, low, high)       an a-string [low, high] that holds "ORIGINAL" at a random
//                                  place in one row of ten; the coin and the place after it
//   one_in_ten()                   true with probability 1/10; one output (rarely more)
//   nurand(a, x, y, c)             (((uniform_int(0, a) | uniform_int(x, y)) + c) mod
//                                  (y - x + 1)) + x; two draws
//   put_last_name(out, number)     the syllables of the three digits of number 0..999
//   put_fixed(out, value, places)  value / 10^places with exactly `places` decimals
//   shuffle_ids(ids, n)            ids[0..n) = a random permutation of 1..n; n - 1 draws
//
// The draws come from `gen`, the calling thread's engine, in the order listed beside each rule,
// so a block's values depend only on its seed. Two rules take the run seed instead, because
// their values must be the same wherever they are needed:
//   last_name_constant(seed)       C of the NURand behind c_last, 0..255
//   order_line_counts(seed, w, d)  the line count 5..15 of each of a district's 3000 orders,
//                                  which the orders and the order lines both follow
// Pure functions of their arguments and of `gen`; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpccgen::tpcc {

inline constexpr std::size_t k_zip_chars = 9;
inline constexpr std::size_t k_max_last_name_chars = 15;  // CALLYCALLYCALLY
inline constexpr char k_original[] = "ORIGINAL";
inline constexpr std::size_t k_original_chars = sizeof(k_original) - 1;

// REQUIRES: low <= high; room for `high` characters at `out`. Returns the end.
char* put_a_string(char* out, std::size_t low, std::size_t high);
char* put_letters(char* out, std::size_t length);
char* put_n_string(char* out, std::size_t length);
char* put_zip(char* out);
// REQUIRES: k_original_chars <= low <= high.
char* put_data(char* out, std::size_t low, std::size_t high);

bool one_in_ten();

// REQUIRES: x <= y, 0 <= a, 0 <= c.
int nurand(int a, int x, int y, int c);

// REQUIRES: number <= 999; room for k_max_last_name_chars at `out`.
char* put_last_name(char* out, unsigned number);

// The longest text put_fixed writes: ten integer digits, a point and `places` decimals.
inline constexpr std::size_t max_fixed_chars(unsigned places) { return 11 + places; }
// REQUIRES: places is 1..9.
char* put_fixed(char* out, std::uint32_t value, unsigned places);

// REQUIRES: 1 <= n <= 65535.
void shuffle_ids(std::uint16_t* ids, std::size_t n);

int last_name_constant(std::uint64_t run_seed);

inline constexpr std::size_t k_orders_per_district = 3000;
inline constexpr int k_min_order_lines = 5;
inline constexpr int k_max_order_lines = 15;
using line_counts = std::array<std::uint8_t, k_orders_per_district>;
// counts[o - 1] is the line count of order o of district `district` of warehouse `warehouse`.
line_counts order_line_counts(std::uint64_t run_seed, std::uint32_t warehouse,
                              std::uint32_t district);

}  // namespace tpccgen::tpcc
