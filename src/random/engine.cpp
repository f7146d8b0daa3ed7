#include "random/engine.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "random/engine_batch.h"

namespace tpccgen {

thread_local constinit mt19937_engine gen;

namespace {

constexpr std::uint32_t k_upper_mask = 0x80000000U;
constexpr std::uint32_t k_lower_mask = 0x7fffffffU;
constexpr std::uint32_t k_matrix = 0x9908b0dfU;
constexpr std::size_t k_shift = 397;

constexpr std::uint32_t twist(std::uint32_t current, std::uint32_t next, std::uint32_t far) {
  const std::uint32_t y = (current & k_upper_mask) | (next & k_lower_mask);
  return far ^ (y >> 1) ^ ((0U - (y & 1U)) & k_matrix);
}

constexpr std::uint32_t temper(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= y >> 18;
  return y;
}

}  // namespace

void mt19937_engine::seed(std::seed_seq& sequence) {
  sequence.generate(state_, state_ + state_size);
  bool all_zero = (state_[0] & k_upper_mask) == 0;
  for (std::size_t i = 1; i < state_size && all_zero; ++i) all_zero = state_[i] == 0;
  if (all_zero) state_[0] = k_upper_mask;
  next_ = state_size;
}

namespace {

constexpr std::size_t k_state_size = mt19937_engine::state_size;

// The letter of output w is k_alphabet[(w * 62) >> 32]. The product is taken in 16-bit halves,
// so that it stays in 32-bit lanes: (w * 62) >> 32 == ((w >> 16) * 62 + ((w & 0xffff) * 62 >>
// 16)) >> 16. Then the index becomes its letter by arithmetic rather than a lookup, which the
// vectorised loop could not make: a, b, ... for 0..25, A.. for 26..51, 0.. for 52..61.
constexpr std::uint32_t letter_index(std::uint32_t word) {
  return ((word >> 16) * k_alphabet_size + ((word & 0xffffU) * k_alphabet_size >> 16)) >> 16;
}

constexpr char letter_at(std::uint32_t index) {
  return static_cast<char>(index + 'a' - (index >= 26 ? 'a' - 'A' + 26 : 0) -
                           (index >= 52 ? 'A' + 26 - '0' : 0));
}

// The two formulas against the alphabet and the exact product: each index gives its letter of
// k_alphabet, and the first and last word of every index's run give that index.
constexpr bool letter_formula_matches_alphabet() {
  constexpr std::uint64_t k_words = std::uint64_t{1} << 32;
  for (std::uint32_t index = 0; index < k_alphabet_size; ++index) {
    if (letter_at(index) != k_alphabet[index]) return false;
    // The words w with (w * 62) >> 32 == index: from ceil(index * 2^32 / 62) on.
    const std::uint64_t first = (index * k_words + k_alphabet_size - 1) / k_alphabet_size;
    const std::uint64_t last = ((index + 1) * k_words + k_alphabet_size - 1) / k_alphabet_size - 1;
    if (letter_index(static_cast<std::uint32_t>(first)) != index ||
        letter_index(static_cast<std::uint32_t>(last)) != index) {
      return false;
    }
  }
  return true;
}
static_assert(letter_formula_matches_alphabet(),
              "the batch's letter formula must give k_alphabet[(w * 62) >> 32]");

// One batch of the engine: twists the state, then makes each output and its letter. Returns
// the lowest remainder of an output times 62 modulo 2^32: an output whose remainder lies below
// 62 is one that bounded_draw may reject, and a batch holds one so rarely that this minimum
// tells. Plain loops that the compiler vectorises; each twist loop reads only words that the
// same pass has not yet overwritten, or has already finished with. Inlined into each version
// below, so that each is compiled for its own instruction set.
[[gnu::always_inline]] inline std::uint32_t batch(std::uint32_t* __restrict state,
                                                  std::uint32_t* __restrict outputs,
                                                  char* __restrict letters) {
  constexpr std::size_t n = k_state_size;
  std::size_t i = 0;
  for (; i < n - k_shift; ++i) state[i] = twist(state[i], state[i + 1], state[i + k_shift]);
  for (; i < n - 1; ++i) state[i] = twist(state[i], state[i + 1], state[i + k_shift - n]);
  state[n - 1] = twist(state[n - 1], state[0], state[k_shift - 1]);
  std::uint32_t lowest_remainder = 0xffffffffU;
  for (i = 0; i < n; ++i) {
    const std::uint32_t word = temper(state[i]);
    outputs[i] = word;
    letters[i] = letter_at(letter_index(word));
    lowest_remainder = std::min(lowest_remainder, word * k_alphabet_size);
  }
  return lowest_remainder;
}

// The version this processor runs, chosen once.
const auto k_make_batch = processor_has_avx2() ? make_batch_avx2 : make_batch_baseline;

}  // namespace

std::uint32_t make_batch_baseline(std::uint32_t* state, std::uint32_t* outputs, char* letters) {
  return batch(state, outputs, letters);
}

[[gnu::target("avx2")]] std::uint32_t make_batch_avx2(std::uint32_t* state, std::uint32_t* outputs,
                                                      char* letters) {
  return batch(state, outputs, letters);
}

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

void mt19937_engine::refill() {
  const std::uint32_t lowest_remainder = k_make_batch(state_, outputs_, letters_);
  next_ = 0;
  plain_until_ = lowest_remainder >= k_alphabet_size ? state_size : 0;
}

void mt19937_engine::prepare_letters() {
  if (next_ == state_size) refill();
  if (plain_until_ > next_) return;
  plain_until_ = next_;
  while (plain_until_ < state_size && outputs_[plain_until_] * k_alphabet_size >= k_alphabet_size) {
    ++plain_until_;
  }
}

void seed_block(std::uint64_t run_seed, std::uint32_t table, std::uint32_t warehouse,
                std::uint32_t block) {
  std::seed_seq sequence{static_cast<std::uint32_t>(run_seed),
                         static_cast<std::uint32_t>(run_seed >> 32), table, warehouse, block};
  gen.seed(sequence);
}

std::uint64_t random_device_seed() {
  try {
    std::random_device rd("default");
    return rd();
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("cannot open the random device: ") + error.what());
  }
}

}  // namespace tpccgen
