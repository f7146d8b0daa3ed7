// The credit coins: "GC" when the C library's unseeded rand() is odd, "BC" when it is even, the
// k-th coin from the k-th value of the one sequence. A credit_coins object reads the sequence
// from any position, reached in O(log position), so that a shard or a part of a table starts
// where it is without calling rand() for everything before it.
//
// Where the C library is glibc, rand() is random() with its default state: an additive lagged
// Fibonacci recurrence r[i] = r[i-3] + r[i-31] (mod 2^32) whose outputs are r >> 1. That is
// linear, so the state jumps ahead with a polynomial power (glibc_rand_sequence). The emulation
// is checked against rand() itself once per process; where the two differ, credit_coins steps
// the C library's own rand() instead, from srand(1) to the position, as before.
//
// Thread rules: a glibc_rand_sequence or credit_coins object is used by one thread at a time;
// with the emulation any number of them may be in use at once, each at its own position.
// Without it (rand_is_emulated() false) every credit_coins object reads the process's one
// rand() state: only one may be in use at a time, and constructing one restarts it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tpccgen {

// glibc's unseeded rand() sequence from a chosen position; no global state.
class glibc_rand_sequence {
 public:
  // Positioned at the `position`-th value (0: the first value rand() returns).
  explicit glibc_rand_sequence(std::uint64_t position);

  // The value at the current position, as rand() returns it; then moves on by one.
  int next() {
    std::uint32_t& value = window_[at_];
    value += window_[at_ >= 3 ? at_ - 3 : at_ + k_lag - 3];
    at_ = at_ + 1 == k_lag ? 0 : at_ + 1;
    return static_cast<int>(value >> 1);
  }

  static constexpr unsigned k_lag = 31;

 private:
  // The last k_lag terms of the recurrence, oldest at at_.
  std::array<std::uint32_t, k_lag> window_{};
  unsigned at_ = 0;
};

// True when glibc_rand_sequence gives what this process's rand() gives; checked on first call
// (thread-safe), by calling srand(1) and rand().
bool rand_is_emulated();

// The credit coins from a chosen position of the rand() sequence.
class credit_coins {
 public:
  explicit credit_coins(std::uint64_t position);

  // "GC" or "BC", two characters, not terminated; then moves on by one.
  const char* next();

 private:
  std::optional<glibc_rand_sequence> emulation_;  // empty: the C library's own rand()
};

}  // namespace tpccgen
