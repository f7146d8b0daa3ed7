// The benchmark population's value rules: lengths, ranges and characters, the shares that are
// drawn at random (within a tolerance of several standard deviations), and the rules that must
// give the same values wherever they are asked for.
#include "rules/tpcc/values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "random/value_rules.h"

namespace {

namespace tpcc = tpccgen::tpcc;
using tpccgen::gen;

constexpr int k_draws = 100000;

// Expects `hits` of `draws` to be within five standard deviations of the share `p`.
void expect_share(int hits, int draws, double p, const char* what) {
  const double sigma = std::sqrt(draws * p * (1 - p));
  EXPECT_NEAR(hits, draws * p, 5 * sigma) << what;
}

bool all_of(std::string_view text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return test(c) != 0; });
}

template <typename Put>
std::string text_of(std::size_t room, Put put) {
  std::string text(room, '\0');
  text.resize(static_cast<std::size_t>(put(text.data()) - text.data()));
  return text;
}

TEST(TpccValues, StringsHaveTheirLengthsAndCharacters) {
  gen.seed(7);
  std::set<std::size_t> lengths;
  for (int i = 0; i < 20000; ++i) {
    const std::string a = text_of(24, [](char* out) { return tpcc::put_a_string(out, 14, 24); });
    ASSERT_TRUE(a.size() >= 14 && a.size() <= 24) << a;
    ASSERT_TRUE(all_of(a, isalnum)) << a;
    lengths.insert(a.size());
    const std::string n = text_of(16, [](char* out) { return tpcc::put_n_string(out, 16); });
    ASSERT_EQ(n.size(), 16U);
    ASSERT_TRUE(all_of(n, isdigit)) << n;
    const std::string letters = text_of(2, [](char* out) { return tpcc::put_letters(out, 2); });
    ASSERT_EQ(letters.size(), 2U);
    ASSERT_TRUE(all_of(letters, isalpha)) << letters;
    const std::string zip = text_of(tpcc::k_zip_chars, tpcc::put_zip);
    ASSERT_EQ(zip.size(), 9U);
    ASSERT_TRUE(all_of(zip.substr(0, 4), isdigit)) << zip;
    ASSERT_EQ(zip.substr(4), "11111");
  }
  EXPECT_EQ(lengths.size(), 11U) << "every length 14..24 occurs";
}

TEST(TpccValues, DataHoldsOriginalInOneRowOfTen) {
  gen.seed(11);
  int original = 0;
  std::set<std::size_t> places;
  for (int i = 0; i < k_draws; ++i) {
    const std::string data = text_of(50, [](char* out) { return tpcc::put_data(out, 26, 50); });
    ASSERT_TRUE(data.size() >= 26 && data.size() <= 50) << data;
    ASSERT_TRUE(all_of(data, isalnum)) << data;
    const std::size_t place = data.find("ORIGINAL");
    if (place != std::string::npos) {
      ++original;
      places.insert(place);
    }
  }
  expect_share(original, k_draws, 0.1, "ORIGINAL");
  EXPECT_EQ(*places.begin(), 0U);
  EXPECT_EQ(*places.rbegin(), 42U) << "the last place that fits in 50 characters";
}

TEST(TpccValues, OneInTen) {
  gen.seed(3);
  int hits = 0;
  for (int i = 0; i < k_draws; ++i) hits += tpcc::one_in_ten() ? 1 : 0;
  expect_share(hits, k_draws, 0.1, "one_in_ten");
}

TEST(TpccValues, NurandIsTheOrOfTwoUniformDrawsShifted) {
  // Draw for draw as std::uniform_int_distribution on the same engine state would give.
  gen.seed(5);
  std::mt19937 reference(5);
  const auto uniform = [&](int a, int b) { return std::uniform_int_distribution(a, b)(reference); };
  std::array<int, 1000> counts{};
  for (int i = 0; i < 200000; ++i) {
    const int value = tpcc::nurand(255, 0, 999, 123);
    const int wide = uniform(0, 255);
    ASSERT_EQ(value, ((wide | uniform(0, 999)) + 123) % 1000) << i;
    ++counts[static_cast<std::size_t>(value)];
  }
  // The OR makes some values many times as frequent as a uniform draw would (200 each).
  EXPECT_GT(*std::max_element(counts.begin(), counts.end()), 2000);
  for (int i = 0; i < 10000; ++i) {
    const int value = tpcc::nurand(1023, 1, 3000, 259);
    const int wide = uniform(0, 1023);
    ASSERT_EQ(value, ((wide | uniform(1, 3000)) + 259) % 3000 + 1) << i;
  }
}

TEST(TpccValues, LastNamesFromSyllables) {
  struct case_ {
    unsigned number;
    const char* name;
  };
  for (const case_& c :
       {case_{0, "BARBARBAR"}, case_{371, "PRICALLYOUGHT"}, case_{999, "EINGEINGEING"},
        case_{777, "CALLYCALLYCALLY"}, case_{40, "BARPRESBAR"}}) {
    EXPECT_EQ(text_of(tpcc::k_max_last_name_chars,
                      [&](char* out) { return tpcc::put_last_name(out, c.number); }),
              c.name);
  }
}

TEST(TpccValues, FixedDecimals) {
  struct case_ {
    std::uint32_t value;
    unsigned places;
    const char* text;
  };
  for (const case_& c : {case_{30000000, 2, "300000.00"}, case_{1234, 4, "0.1234"},
                         case_{0, 4, "0.0000"}, case_{1, 2, "0.01"}, case_{999999, 2, "9999.99"},
                         case_{5000, 4, "0.5000"}, case_{4294967295U, 2, "42949672.95"}}) {
    EXPECT_EQ(text_of(tpcc::max_fixed_chars(c.places),
                      [&](char* out) { return tpcc::put_fixed(out, c.value, c.places); }),
              c.text);
  }
}

TEST(TpccValues, ShuffleIsAPermutation) {
  gen.seed(9);
  std::vector<std::uint16_t> ids(3000);
  tpcc::shuffle_ids(ids.data(), ids.size());
  std::vector<std::uint16_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i + 1);
  // A fresh draw gives a different order, and not the identity.
  std::vector<std::uint16_t> again(3000);
  tpcc::shuffle_ids(again.data(), again.size());
  EXPECT_NE(ids, again);
  EXPECT_NE(ids, sorted);
}

TEST(TpccValues, RunSeedRulesDependOnTheSeedAlone) {
  // The same arguments give the same values whatever `gen` holds, and leave `gen` alone.
  gen.seed(1);
  const std::uint32_t next = [] {
    tpccgen::mt19937_engine copy = gen;
    return copy();
  }();
  const tpcc::line_counts counts = tpcc::order_line_counts(42, 3, 7);
  const int constant = tpcc::last_name_constant(42);
  EXPECT_EQ(gen(), next);
  gen.seed(2);
  EXPECT_EQ(tpcc::order_line_counts(42, 3, 7), counts);
  EXPECT_EQ(tpcc::last_name_constant(42), constant);

  EXPECT_NE(tpcc::order_line_counts(42, 3, 8), counts);
  EXPECT_NE(tpcc::order_line_counts(42, 4, 7), counts);
  EXPECT_NE(tpcc::order_line_counts(43, 3, 7), counts);
  std::array<int, 16> seen{};
  for (const std::uint8_t count : counts) {
    ASSERT_TRUE(count >= 5 && count <= 15) << int{count};
    ++seen[count];
  }
  for (int n = 5; n <= 15; ++n) EXPECT_GT(seen[static_cast<std::size_t>(n)], 150) << n;

  std::set<int> constants;
  for (std::uint64_t seed = 0; seed < 2000; ++seed) {
    const int c = tpcc::last_name_constant(seed);
    ASSERT_TRUE(c >= 0 && c <= 255) << c;
    constants.insert(c);
  }
  EXPECT_EQ(constants.size(), 256U) << "every constant is reachable";
}

}  // namespace
