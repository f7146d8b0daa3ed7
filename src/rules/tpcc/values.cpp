/*
 * Makes the random and derived values of the tpcc rules, writing text straight into the caller's
 * buffer. The put_ functions return the position after their last character and add no terminating
 * null, so calls can be chained and the caller must provide the room. The value rules advance the
 * thread's engine gen, while last_name_constant and order_line_counts build a private engine from
 * the run seed and leave gen untouched.
 */
#include "rules/tpcc/values.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "random/value_rules.h"

namespace tpccgen::tpcc {

namespace {

constexpr std::uint32_t k_letters = 52;  // k_alphabet begins with a-z, A-Z

// Streams drawn from the run seed alone, apart from every table's block seeds (tables are
// numbered from 1 up, well below these).
constexpr std::uint32_t k_last_name_constant_stream = 1001;
constexpr std::uint32_t k_line_count_stream = 1002;

// seed_seq uses 32 bits of each element, so the run seed goes in as two halves to let all its bits
// count. Position matters too: warehouse 1, district 2 is seeded differently from warehouse 2,
// district 1.
mt19937_engine seeded_engine(std::uint64_t run_seed, std::uint32_t stream, std::uint32_t a,
                             std::uint32_t b) {
  std::seed_seq sequence{static_cast<std::uint32_t>(run_seed),
                         static_cast<std::uint32_t>(run_seed >> 32), stream, a, b};
  mt19937_engine engine;
  engine.seed(sequence);
  return engine;
}

constexpr std::string_view k_syllables[] = {"BAR", "OUGHT", "ABLE",  "PRI",   "PRES",
                                            "ESE", "ANTI",  "CALLY", "ATION", "EING"};

constexpr std::uint32_t k_powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace

char* put_a_string(char* out, std::size_t low, std::size_t high) {
  const auto length =
      static_cast<std::size_t>(uniform_int(static_cast<int>(low), static_cast<int>(high)));
  return put_random_string(out, length);
}

char* put_letters(char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) *out++ = k_alphabet[bounded_draw(gen, k_letters)];
  return out;
}

char* put_n_string(char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) *out++ = static_cast<char>('0' + bounded_draw(gen, 10));
  return out;
}

char* put_zip(char* out) {
  constexpr std::string_view k_zip_end = "11111";
  out = put_n_string(out, 4);
  std::memcpy(out, k_zip_end.data(), k_zip_end.size());
  return out + k_zip_end.size();
}

bool one_in_ten() { return bounded_draw(gen, 10) == 0; }

char* put_data(char* out, std::size_t low, std::size_t high) {
  const auto length =
      static_cast<std::size_t>(uniform_int(static_cast<int>(low), static_cast<int>(high)));
  char* const end = put_random_string(out, length);
  if (one_in_ten()) {
    // Overwrites part of the string, so the length stays as drawn. For length 26 the place is
    // 0..18, and at 18 the word ends exactly at the end; a length below 8 would wrap the
    // subtraction.
    const auto place =
        static_cast<std::size_t>(uniform_int(0, static_cast<int>(length - k_original_chars)));
    std::memcpy(out + place, k_original, k_original_chars);
  }
  return end;
}

// The OR can exceed y, and adding c raises it further; the remainder brings it back into x..y.
// With a 255, x 0, y 999 and c 100, draws of 40 and 960 give 1000, then 1100, then 100.
int nurand(int a, int x, int y, int c) {
  const int wide = uniform_int(0, a);
  const int narrow = uniform_int(x, y);
  return ((wide | narrow) + c) % (y - x + 1) + x;
}

// Leading zeros count as digits: 371 gives PRICALLYOUGHT and 5 gives BARBARESE.
char* put_last_name(char* out, unsigned number) {
  for (const unsigned digit : {number / 100, number / 10 % 10, number % 10}) {
    const std::string_view syllable = k_syllables[digit];
    std::memcpy(out, syllable.data(), syllable.size());
    out += syllable.size();
  }
  return out;
}

char* put_fixed(char* out, std::uint32_t value, unsigned places) {
  const std::uint32_t unit = k_powers_of_ten[places];
  out = std::to_chars(out, out + 10, value / unit).ptr;
  *out++ = '.';
  std::uint32_t fraction = value % unit;
  // Filled from the last decimal backwards so that leading zeros are kept: 5 with 4 places gives
  // 0.0005.
  for (unsigned i = places; i-- > 0;) {
    out[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + places;
}

void shuffle_ids(std::uint16_t* ids, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint16_t>(i + 1);
  // Swaps each position, from the last down to the second, with a random one at or before it. The
  // bound i + 1 lets an entry stay where it is, which a uniform permutation needs.
  for (std::size_t i = n; i-- > 1;) {
    std::swap(ids[i], ids[bounded_draw(gen, static_cast<std::uint32_t>(i + 1))]);
  }
}

int last_name_constant(std::uint64_t run_seed) {
  mt19937_engine engine = seeded_engine(run_seed, k_last_name_constant_stream, 0, 0);
  return static_cast<int>(bounded_draw(engine, 256));
}

line_counts order_line_counts(std::uint64_t run_seed, std::uint32_t warehouse,
                              std::uint32_t district) {
  mt19937_engine engine = seeded_engine(run_seed, k_line_count_stream, warehouse, district);
  // 15 - 5 + 1 = 11 choices, so a draw of 0..10 gives 5..15 lines.
  constexpr auto k_choices = static_cast<std::uint32_t>(k_max_order_lines - k_min_order_lines + 1);
  line_counts counts{};
  std::generate(counts.begin(), counts.end(), [&] {
    return static_cast<std::uint8_t>(k_min_order_lines + bounded_draw(engine, k_choices));
  });
  return counts;
}

}  // namespace tpccgen::tpcc
