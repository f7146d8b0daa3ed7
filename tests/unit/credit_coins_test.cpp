// The credit coin sequence read from any position equals the C library's rand() stepped to it.
#include "random/credit_coins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tpccgen {
namespace {

TEST(credit_coins, the_emulation_is_the_c_library_s_rand) { EXPECT_TRUE(rand_is_emulated()); }

// Every position listed is reached by a jump and compared, for a run of values, against rand()
// stepped there: the seeding's edges, both lags, the discarded outputs, powers of two and
// their neighbours, and the starts of many-warehouse shards.
TEST(credit_coins, a_jump_lands_where_stepping_rand_does) {
  std::vector<std::uint64_t> positions = {0,   1,    2,    3,    27,   28,    30,    31,    32,
                                          33,  34,   280,  309,  310,  311,   340,   341,   343,
                                          344, 1000, 4095, 4096, 4097, 30000, 60000, 299999};
  for (int bit = 12; bit <= 23; ++bit) {
    positions.push_back((std::uint64_t{1} << bit) - 1);
    positions.push_back(std::uint64_t{1} << bit);
  }
  positions.push_back(30000 * 333 + 7);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

  constexpr std::uint64_t k_compared = 100;
  std::srand(1);
  std::vector<int> values(positions.back() + k_compared);
  for (int& value : values) value = std::rand();
  for (const std::uint64_t position : positions) {
    glibc_rand_sequence jumped(position);
    credit_coins coins(position);
    for (std::uint64_t i = position; i < position + k_compared; ++i) {
      ASSERT_EQ(jumped.next(), values[i]) << "position " << position << ", value " << i;
      ASSERT_EQ(std::string(coins.next(), 2), values[i] % 2 != 0 ? "GC" : "BC")
          << "position " << position << ", value " << i;
    }
  }
}

// Beyond what a test can step rand() through: a jump to p + n equals a jump to p followed by
// n steps, up to the last customer of the largest data set and past 2^32.
TEST(credit_coins, far_jumps_agree_with_nearer_jumps_stepped) {
  constexpr std::uint64_t k_steps = 70000;
  for (const std::uint64_t position :
       {std::uint64_t{1} << 24, std::uint64_t{1234567891}, std::uint64_t{30000} * 99999,
        std::uint64_t{30000} * 100000 - k_steps, (std::uint64_t{1} << 32) - 5,
        std::uint64_t{1} << 40}) {
    glibc_rand_sequence near(position);
    for (std::uint64_t i = 0; i < k_steps; ++i) near.next();
    glibc_rand_sequence far(position + k_steps);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(near.next(), far.next()) << position << " + " << i;
  }
}

}  // namespace
}  // namespace tpccgen
