// Random values: the engine every table draws from, and the value rules.
//
//   uniform_int(a, b)     int in the closed range [a, b]; one engine output, rarely more
//   uniform_real(a, b)    double in [a, b); exactly two engine outputs
//   random_string(n)      n characters of [a-zA-Z0-9]; one engine output each, rarely more
//   random_date()         local "YYYY-MM-DD HH:MM:SS" in [clock, clock + 365 days]; one output
//   credit_coin()         "GC" when the C library's rand() is odd, "BC" when it is even
//
// Every rule but the credit coin draws from `gen`, the calling thread's engine, and gives
// exactly what std::uniform_int_distribution / std::uniform_real_distribution give on a
// std::mt19937 in the same state. A table re-seeds `gen` at the start of each block of rows,
// so a block's values depend only on its seed, never on which thread made it.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace tpccgen {

inline constexpr char k_alphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::uint32_t k_alphabet_size = sizeof(k_alphabet) - 1;

// The 32-bit Mersenne Twister: the same outputs as std::mt19937 for the same seed, made 624
// at a time. With each batch it also makes the letter that a uniform draw over k_alphabet
// takes from each output, so that a random string is a copy of pending letters.
class mt19937_engine {
 public:
  using result_type = std::uint32_t;
  static constexpr std::size_t state_size = 624;

  constexpr mt19937_engine() { seed(5489U); }

  constexpr void seed(result_type value) {
    state_[0] = value;
    for (std::uint32_t i = 1; i < state_size; ++i) {
      state_[i] = 1812433253U * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
    next_ = state_size;
    plain_until_ = state_size;
  }
  // As std::mt19937::seed(seed_seq&): 624 words from the sequence, never an all-zero state.
  void seed(std::seed_seq& sequence);

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffU; }

  result_type operator()() {
    if (next_ == state_size) refill();
    return outputs_[next_++];
  }

  // How many of the pending outputs, from the next one on, draw their letter without the
  // rejection test of bounded_draw (all but about one output in 70 million). 0 when the batch
  // is used up or the next output is one of the rare others.
  std::size_t plain_letters() const { return next_ < plain_until_ ? plain_until_ - next_ : 0; }
  const char* pending_letters() const { return letters_ + next_; }
  void skip(std::size_t count) { next_ += count; }
  // Refills when the batch is used up, and finds how far the plain letters now reach.
  void prepare_letters();

 private:
  void refill();

  result_type state_[state_size] = {};
  result_type outputs_[state_size] = {};
  char letters_[state_size] = {};
  std::size_t next_ = state_size;
  std::size_t plain_until_ = state_size;  // outputs [next_, plain_until_) have plain letters
};

// The calling thread's engine. Constant-initialised, so reaching it costs no guard check.
extern thread_local constinit mt19937_engine gen;

// Seeds `gen` for one block of rows: the same (run seed, table, block) gives the same values.
void seed_block(std::uint64_t run_seed, std::uint32_t table, std::uint32_t warehouse,
                std::uint32_t block);

// One 32-bit value from the platform's random device ("default" token). Throws
// std::runtime_error when the device cannot be opened or read.
std::uint64_t random_device_seed();

// A value uniform over [0, range) drawn as std::uniform_int_distribution draws it from a
// 32-bit engine: a 64-bit product, rejecting the few low values that would bias it.
// REQUIRES: range > 0.
inline std::uint32_t bounded_draw(mt19937_engine& engine, std::uint32_t range) {
  std::uint64_t product = std::uint64_t{engine()} * range;
  auto low = static_cast<std::uint32_t>(product);
  if (low < range) {
    const std::uint32_t threshold = (0U - range) % range;
    while (low < threshold) {
      product = std::uint64_t{engine()} * range;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32);
}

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

const char* credit_coin();

// Formats instants as localtime + strftime("%Y-%m-%d %H:%M:%S") do, in the process's time
// zone, without the cost of localtime_r on every call: it caches the UTC offset of each hour,
// checked against localtime_r at both ends of the hour, and asks localtime_r directly in an
// hour whose offset changes. Construct a new one after the time zone changes. Any number of
// threads may use one formatter at once: the caches hold single atomic words.
class local_time_formatter {
 public:
  local_time_formatter();

  // Writes 19 characters at `out`; returns the end of what it wrote.
  // REQUIRES: the local year of `instant` is 0..9999.
  char* format(std::int64_t instant, char* out);

 private:
  // An hour: (hour since the epoch << 32) | offset, the offset being local minus UTC seconds
  // throughout the hour, or k_offset_changes. A day: (local day since the epoch << 32) |
  // (year << 16) | (month << 8) | day of month.
  using cache_word = std::atomic<std::uint64_t>;
  static constexpr std::int32_t k_offset_changes = INT32_MIN;

  static std::uint64_t hour_word(std::int64_t hour);
  static std::uint64_t day_word(std::int64_t day);

  std::unique_ptr<cache_word[]> hours_;
  std::unique_ptr<cache_word[]> days_;
};

}  // namespace tpccgen
