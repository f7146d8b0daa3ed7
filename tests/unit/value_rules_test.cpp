// The engine and the value rules against the standard library and libc functions they stand in
// for: from the same engine state every draw must be identical (dates: local_time_test.cpp).
#include "random/value_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tpccgen::gen;

constexpr std::uint32_t k_seeds[] = {1U, 5489U, 20240229U, 0xdeadbeefU};

constexpr std::string_view k_letters_and_digits =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Engine words whose draw over 62 values takes the exact slow path: the first is low enough
// to be tested and accepted, the second is rejected and replaced by the next word. Found by
// search over std::mt19937 seeds; the test checks the words are where it expects them.
struct slow_draw {
  std::uint32_t seed;
  std::size_t position;
  std::uint32_t word;
  bool rejected;
};
constexpr slow_draw k_slow_draws[] = {{21471U, 144, 1870388984U, false},
                                      {555849U, 106, 1039104991U, true}};

// A std::mt19937 that counts its outputs, to see how many a distribution took.
struct counting_engine {
  using result_type = std::mt19937::result_type;
  static constexpr result_type min() { return std::mt19937::min(); }
  static constexpr result_type max() { return std::mt19937::max(); }
  result_type operator()() {
    ++calls;
    return engine();
  }
  std::mt19937 engine;
  std::uint64_t calls = 0;
};

// Both engines must also have taken the same number of outputs: their next ones agree.
void expect_same_position(std::mt19937& reference) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(gen(), reference()) << "engines out of step";
}

// ---------------------------------------------------------------------------------------------
// The engine

TEST(Mt19937Engine, MatchesStdForIntegerSeeds) {
  for (const std::uint32_t seed : {0U, 1U, 5489U, 42U, 0x7fffffffU, 0x80000000U, 0xffffffffU}) {
    tpccgen::mt19937_engine engine;
    engine.seed(seed);
    std::mt19937 reference(seed);
    // 5000 outputs: eight refills of the 624-word state.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(engine(), reference()) << "seed " << seed << " #" << i;
  }
}

TEST(Mt19937Engine, DefaultStateAndReseedingMatchStd) {
  tpccgen::mt19937_engine engine;
  std::mt19937 reference;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(engine(), reference()) << "default seed #" << i;
  // Reseeding part-way through a block of outputs must drop the rest of that block.
  engine.seed(7U);
  reference.seed(7U);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(engine(), reference()) << "after reseed #" << i;
  std::seed_seq sequence{7U, 8U, 9U};
  engine.seed(sequence);
  reference.seed(sequence);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(engine(), reference()) << "after seed_seq #" << i;
}

TEST(Mt19937Engine, MatchesStdForSeedSequences) {
  const std::vector<std::vector<std::uint32_t>> sequences = {
      {},
      {0},
      {1},
      {1, 2, 3},
      {0xffffffffU, 0xffffffffU, 0xffffffffU, 0xffffffffU},
      {42, 0, 3, 17, 5},
      {0x89abcdefU, 0x01234567U, 8, 100000, 9}};
  for (const auto& words : sequences) {
    std::seed_seq sequence(words.begin(), words.end());
    tpccgen::mt19937_engine engine;
    engine.seed(sequence);
    std::mt19937 reference(sequence);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(engine(), reference()) << "sequence of " << words.size() << " words, #" << i;
    }
  }
}

TEST(Mt19937Engine, LetterWindowMatchesStdDraws) {
  for (const std::uint32_t seed : k_seeds) {
    tpccgen::mt19937_engine engine;
    engine.seed(seed);
    std::mt19937 reference(seed);
    std::uniform_int_distribution<int> letter(0, 61);
    std::mt19937 steps(seed ^ 0x9e3779b9U);  // picks how each step reads the engine
    std::size_t taken = 0;
    while (taken < 20000) {
      if (steps() % 3 == 0) {  // one output the plain way
        ASSERT_EQ(engine(), reference()) << "seed " << seed << " at " << taken;
        ++taken;
        continue;
      }
      // All the plain letters up to the end of the batch, or some of them.
      engine.prepare_letters();
      const std::size_t available = engine.plain_letters();
      ASSERT_GE(available, 1U) << "seed " << seed << " at " << taken;
      ASSERT_LE(available, tpccgen::mt19937_engine::state_size);
      const std::size_t count = steps() % 2 == 0 ? available : 1 + steps() % available;
      const char* letters = engine.pending_letters();
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(letters[i], k_letters_and_digits[static_cast<std::size_t>(letter(reference))])
            << "seed " << seed << " at " << taken + i;
      }
      engine.skip(count);
      EXPECT_EQ(engine.plain_letters(), available - count);
      taken += count;
      if (steps() % 4 == 0) {  // preparing takes no output
        engine.prepare_letters();
        ASSERT_EQ(engine(), reference()) << "seed " << seed << " at " << taken;
        ++taken;
      }
    }
  }
}

TEST(Mt19937Engine, LetterWindowStopsAtAnOutputThatNeedsTheSlowDraw) {
  for (const auto& [seed, position, word, rejected] : k_slow_draws) {
    tpccgen::mt19937_engine engine;
    engine.seed(seed);
    std::mt19937 reference(seed);
    std::uniform_int_distribution<int> letter(0, 61);
    engine.prepare_letters();
    ASSERT_EQ(engine.plain_letters(), position) << "seed " << seed;
    engine.skip(position);
    reference.discard(position);
    engine.prepare_letters();
    EXPECT_EQ(engine.plain_letters(), 0U) << "seed " << seed;
    EXPECT_EQ(tpccgen::bounded_draw(engine, 62), static_cast<std::uint32_t>(letter(reference)));
    engine.prepare_letters();
    EXPECT_GT(engine.plain_letters(), 0U);
    ASSERT_EQ(engine(), reference()) << "seed " << seed << (rejected ? ", rejected word" : "");
  }
}

std::vector<std::uint32_t> block_outputs(std::uint64_t run_seed, std::uint32_t table,
                                         std::uint32_t warehouse, std::uint32_t block) {
  tpccgen::seed_block(run_seed, table, warehouse, block);
  std::vector<std::uint32_t> outputs(8);
  for (auto& output : outputs) output = gen();
  return outputs;
}

TEST(SeedBlock, SameBlockSameValuesAndEveryInputCounts) {
  const auto base = block_outputs(1, 2, 3, 4);
  EXPECT_EQ(block_outputs(1, 2, 3, 4), base);
  EXPECT_NE(block_outputs(1ULL | (1ULL << 32), 2, 3, 4), base) << "high half of the seed ignored";
  EXPECT_NE(block_outputs(0, 2, 3, 4), base);
  EXPECT_NE(block_outputs(1, 3, 3, 4), base);
  EXPECT_NE(block_outputs(1, 2, 4, 4), base);
  EXPECT_NE(block_outputs(1, 2, 3, 5), base);
  // Moving a value from one position to another is a different block.
  EXPECT_NE(block_outputs(1, 3, 2, 4), base);
  EXPECT_NE(block_outputs(1, 2, 4, 3), base);
}

// ---------------------------------------------------------------------------------------------
// uniform_int

struct int_range {
  int a;
  int b;
  bool rejects_often;  // the bounded draw's rejection loop runs on a good share of draws
};

void PrintTo(const int_range& range, std::ostream* out) {
  *out << "[" << range.a << ", " << range.b << "]";
}

class UniformIntTest : public testing::TestWithParam<int_range> {};

TEST_P(UniformIntTest, MatchesStdUniformIntDistribution) {
  const auto [a, b, rejects_often] = GetParam();
  const std::uint64_t width = static_cast<std::uint64_t>(std::int64_t{b} - a) + 1;
  constexpr int draws = 20000;
  for (const std::uint32_t seed : k_seeds) {
    gen.seed(seed);
    counting_engine reference{std::mt19937(seed)};
    std::uniform_int_distribution<int> distribution(a, b);
    int lowest = b;
    int highest = a;
    for (int i = 0; i < draws; ++i) {
      const int value = tpccgen::uniform_int(a, b);
      ASSERT_EQ(value, distribution(reference)) << "seed " << seed << " draw " << i;
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    expect_same_position(reference.engine);
    if (rejects_often) {
      EXPECT_GT(reference.calls, draws + draws / 10) << "the rejection loop was barely run";
    }
    if (width <= 1000) {  // both ends are reached
      EXPECT_EQ(lowest, a);
      EXPECT_EQ(highest, b);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TableRanges, UniformIntTest,
                         testing::Values(int_range{0, 61, false}, int_range{1, 10, false},
                                         int_range{5, 15, false}, int_range{0, 10, false},
                                         int_range{0, 100, false}, int_range{10, 100, false},
                                         int_range{1, 3000, false}, int_range{1, 3001, false},
                                         int_range{1, 5000, false}, int_range{1, 100000, false},
                                         int_range{0, 31536000, false},
                                         int_range{-1000, 1000, false}, int_range{7, 7, false}));

// Widths just above 2^31 reject about half the first draws, 3 * 2^30 + 1 a quarter and
// 3e9 + 1 nearly a third; 2^31 rejects none and 2^32 - 1 almost none.
INSTANTIATE_TEST_SUITE_P(WideRanges, UniformIntTest,
                         testing::Values(int_range{-1, INT_MAX, true}, int_range{INT_MIN, 0, true},
                                         int_range{INT_MIN, 1 << 30, true},
                                         int_range{-1500000000, 1500000000, true},
                                         int_range{0, INT_MAX, false},
                                         int_range{INT_MIN, INT_MAX - 1, false}));

// The whole int range is a valid [a, b] too: every 32-bit output is a value.
TEST(UniformInt, WholeIntRangeMatchesStd) {
  gen.seed(5489U);
  std::mt19937 reference(5489U);
  std::uniform_int_distribution<int> distribution(INT_MIN, INT_MAX);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(tpccgen::uniform_int(INT_MIN, INT_MAX), distribution(reference)) << "draw " << i;
  }
  expect_same_position(reference);
}

// ---------------------------------------------------------------------------------------------
// uniform_real

struct real_range {
  double a;
  double b;
};

void PrintTo(const real_range& range, std::ostream* out) {
  *out << "[" << range.a << ", " << range.b << ")";
}

class UniformRealTest : public testing::TestWithParam<real_range> {};

TEST_P(UniformRealTest, MatchesStdUniformRealDistributionBitForBit) {
  const auto [a, b] = GetParam();
  for (const std::uint32_t seed : k_seeds) {
    gen.seed(seed);
    std::mt19937 reference(seed);
    std::uniform_real_distribution<double> distribution(a, b);
    for (int i = 0; i < 20000; ++i) {
      const double ours = tpccgen::uniform_real(a, b);
      const double theirs = distribution(reference);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(theirs))
          << "seed " << seed << " draw " << i << ": " << std::hexfloat << ours << " vs " << theirs;
      ASSERT_GE(ours, a);
      ASSERT_LE(ours, b);
    }
    expect_same_position(reference);
  }
}

INSTANTIATE_TEST_SUITE_P(TableRanges, UniformRealTest,
                         testing::Values(real_range{0, 1}, real_range{1000, 5000},
                                         real_range{10000, 30000}, real_range{10, 1000},
                                         real_range{0, 5000}, real_range{1000, 50000},
                                         real_range{0, 10}, real_range{0, 100}));

// ---------------------------------------------------------------------------------------------
// random_string and put_random_string

std::string reference_string(std::mt19937& reference, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += k_letters_and_digits[static_cast<std::size_t>(
        std::uniform_int_distribution<int>(0, 61)(reference))];
  }
  return text;
}

TEST(RandomString, MatchesAlphabetDrawsForEveryLength) {
  struct string_case {
    std::size_t outputs_before;  // engine outputs taken first, to place the string in a block
    std::size_t length;
  };
  // 624 outputs make one block: these start anywhere in it, end in the next block, or span
  // several blocks.
  const string_case cases[] = {{0, 0},    {0, 1},   {0, 2},      {0, 24},    {0, 50},
                               {600, 50}, {623, 1}, {623, 2},    {624, 24},  {0, 624},
                               {0, 625},  {1, 623}, {100, 1300}, {10, 5000}, {311, 0}};
  for (const std::uint32_t seed : k_seeds) {
    for (const auto& [outputs_before, length] : cases) {
      gen.seed(seed);
      std::mt19937 reference(seed);
      for (std::size_t i = 0; i < outputs_before; ++i) gen();
      reference.discard(outputs_before);
      const std::string expected = reference_string(reference, length);
      EXPECT_EQ(tpccgen::random_string(length), expected)
          << "seed " << seed << ", length " << length << " after " << outputs_before;
      expect_same_position(reference);
    }
  }
}

TEST(RandomString, PutRandomStringWritesExactlyTheLength) {
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{24}, std::size_t{700}}) {
    gen.seed(99U);
    std::mt19937 reference(99U);
    std::string buffer(length + 16, '#');
    char* const end = tpccgen::put_random_string(buffer.data(), length);
    ASSERT_EQ(end, buffer.data() + length);
    EXPECT_EQ(buffer.substr(0, length), reference_string(reference, length));
    EXPECT_EQ(buffer.substr(length), std::string(16, '#')) << "wrote past the end";
  }
}

TEST(RandomString, SlowAndRejectedDrawsMatchStd) {
  for (const auto& [seed, position, word, rejected] : k_slow_draws) {
    std::mt19937 check(seed);
    check.discard(position);
    ASSERT_EQ(check(), word);
    const auto low = static_cast<std::uint32_t>(std::uint64_t{word} * 62);
    ASSERT_LT(low, 62U);
    ASSERT_EQ(low < 4U, rejected);  // 4 == 2^32 mod 62: below it the draw is rejected

    for (const std::size_t before : {std::size_t{0}, position - 10, position}) {
      gen.seed(seed);
      std::mt19937 reference(seed);
      for (std::size_t i = 0; i < before; ++i) gen();
      reference.discard(before);
      const std::size_t length = position + 30 - before;
      EXPECT_EQ(tpccgen::random_string(length), reference_string(reference, length))
          << "seed " << seed << " from output " << before;
      expect_same_position(reference);
    }
    gen.seed(seed);
    std::mt19937 reference(seed);
    std::uniform_int_distribution<int> distribution(0, 61);
    for (std::size_t i = 0; i < position + 10; ++i) {
      ASSERT_EQ(tpccgen::uniform_int(0, 61), distribution(reference)) << "seed " << seed;
    }
    expect_same_position(reference);
  }
}

// Strings, integers, reals and reseeding in any order, including over the slow outputs: the
// letter window must never hand out a letter for an output another rule has already taken.
TEST(ValueRules, MixedDrawsStayInStepWithStd) {
  std::vector<std::uint32_t> seeds(std::begin(k_seeds), std::end(k_seeds));
  for (const auto& draw : k_slow_draws) seeds.push_back(draw.seed);
  for (const std::uint32_t seed : seeds) {
    for (std::uint32_t program = 0; program < 8; ++program) {
      gen.seed(seed);
      std::mt19937 reference(seed);
      std::mt19937 steps(program);  // picks the next rule
      for (int step = 0; step < 600; ++step) {
        const std::uint32_t rule = steps() % 8;
        if (rule < 3) {
          const std::size_t length = steps() % 40;
          ASSERT_EQ(tpccgen::random_string(length), reference_string(reference, length))
              << "seed " << seed << " program " << program << " step " << step;
        } else if (rule < 5) {
          ASSERT_EQ(tpccgen::uniform_int(0, 61),
                    std::uniform_int_distribution<int>(0, 61)(reference))
              << "seed " << seed << " program " << program << " step " << step;
        } else if (rule < 6) {
          ASSERT_EQ(tpccgen::uniform_real(0, 1),
                    std::uniform_real_distribution<double>(0, 1)(reference))
              << "seed " << seed << " program " << program << " step " << step;
        } else if (rule < 7) {
          ASSERT_EQ(gen(), reference());
        } else if (steps() % 8 == 0) {  // a new block
          const std::uint32_t words[] = {seed, program, static_cast<std::uint32_t>(step)};
          std::seed_seq sequence(std::begin(words), std::end(words));
          gen.seed(sequence);
          reference.seed(sequence);
        }
      }
      expect_same_position(reference);
    }
  }
}

TEST(RandomString, OnlyLettersAndDigitsAndAllOfThem) {
  gen.seed(2024U);
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string text = tpccgen::random_string(500);
    ASSERT_EQ(text.size(), 500U);
    for (const char c : text) {
      ASSERT_NE(k_letters_and_digits.find(c), std::string_view::npos) << "character " << int{c};
    }
    seen.insert(text.begin(), text.end());
  }
  for (const char c : {'a', 'z', 'A', 'Z', '0', '9'}) EXPECT_TRUE(seen.contains(c)) << c;
  EXPECT_EQ(seen.size(), k_letters_and_digits.size());
}

}  // namespace
