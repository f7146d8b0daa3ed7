// The engine's batch, built for AVX2 and for the baseline instruction set: both versions must
// give the same state, outputs, letters and lowest remainder, batch after batch, and the outputs
// must be std::mt19937's. Run on the test machine; the AVX2 half only where it has AVX2.
#include "random/engine_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "random/engine.h"

namespace tpccgen {
namespace {

constexpr std::size_t n = mt19937_engine::state_size;

struct batch_result {
  std::array<std::uint32_t, n> state{};
  std::array<std::uint32_t, n> outputs{};
  std::array<char, n> letters{};
  std::uint32_t lowest_remainder = 0;
};

// The state std::mt19937 starts from for `seed`: its first 624 words before any twist.
std::array<std::uint32_t, n> initial_state(std::uint32_t seed) {
  std::array<std::uint32_t, n> state{};
  state[0] = seed;
  for (std::uint32_t i = 1; i < n; ++i) {
    state[i] = 1812433253U * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
  }
  return state;
}

TEST(EngineBatch, AvxAndBaselineVersionsAgreeAndGiveMersenneTwisterOutputs) {
  if (!processor_has_avx2()) GTEST_SKIP() << "this processor has no AVX2";
  for (const std::uint32_t seed : {0U, 1U, 5489U, 0xdeadbeefU, 0xffffffffU}) {
    SCOPED_TRACE(seed);
    std::mt19937 reference(seed);
    batch_result baseline;
    batch_result avx2;
    baseline.state = avx2.state = initial_state(seed);
    for (int batch = 0; batch < 50; ++batch) {
      baseline.lowest_remainder = make_batch_baseline(
          baseline.state.data(), baseline.outputs.data(), baseline.letters.data());
      avx2.lowest_remainder =
          make_batch_avx2(avx2.state.data(), avx2.outputs.data(), avx2.letters.data());
      ASSERT_EQ(avx2.state, baseline.state) << "batch " << batch;
      ASSERT_EQ(avx2.outputs, baseline.outputs) << "batch " << batch;
      ASSERT_EQ(avx2.letters, baseline.letters) << "batch " << batch;
      ASSERT_EQ(avx2.lowest_remainder, baseline.lowest_remainder) << "batch " << batch;
      std::uint32_t lowest = 0xffffffffU;
      for (std::size_t i = 0; i < n; ++i) {
        const auto word = static_cast<std::uint32_t>(reference());
        ASSERT_EQ(baseline.outputs[i], word) << "batch " << batch << ", output " << i;
        ASSERT_EQ(baseline.letters[i], k_alphabet[(std::uint64_t{word} * 62) >> 32]);
        lowest = std::min(lowest, word * k_alphabet_size);
      }
      ASSERT_EQ(baseline.lowest_remainder, lowest) << "batch " << batch;
    }
  }
}

}  // namespace
}  // namespace tpccgen
