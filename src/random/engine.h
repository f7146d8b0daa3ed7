// The random engine every table draws from: a 32-bit Mersenne Twister per thread, re-seeded at
// the start of each block of rows, so that a block's values depend only on its seed, never on
// which thread made it. With each batch of outputs it also makes the letter of k_alphabet that
// a uniform draw takes from each, so that a random string is a copy of pending letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace tpccgen {

inline constexpr char k_alphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::uint32_t k_alphabet_size = sizeof(k_alphabet) - 1;

// The same outputs as std::mt19937 for the same seed, made 624 at a time, each with its letter.
// One engine is used from one thread at a time.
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

}  // namespace tpccgen
