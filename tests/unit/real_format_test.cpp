// put_real against snprintf("%g"), the text it must reproduce byte for byte: on the values the
// tables draw, and on the values where a shortcut would round or switch notation wrongly
// (powers of ten, decimal ties, the 1e-4 and 1e5 boundaries, the extremes of double).
#include "real_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "random/value_rules.h"

namespace {

std::string printf_g(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string describe(double value) {
  char text[96];
  std::snprintf(text, sizeof text, "%.17g (%a)", value, value);
  return text;
}

// put_real's text; a failure when it is longer than k_max_real_chars or writes past them.
std::string put_real_text(double value) {
  constexpr std::size_t guard = 8;
  char buffer[tpccgen::k_max_real_chars + guard];
  std::memset(buffer, '#', sizeof buffer);
  const char* const end = tpccgen::put_real(buffer, value);
  const auto length = static_cast<std::size_t>(end - buffer);
  EXPECT_LE(length, tpccgen::k_max_real_chars) << describe(value);
  EXPECT_EQ(std::string(buffer + tpccgen::k_max_real_chars, guard), std::string(guard, '#'))
      << describe(value) << ": wrote past k_max_real_chars";
  return std::string(buffer, std::min(length, sizeof buffer));
}

// Every value must give printf's text; the first few that do not are shown.
void expect_printf_text(const std::vector<double>& values) {
  std::size_t mismatches = 0;
  for (const double value : values) {
    const std::string ours = put_real_text(value);
    const std::string theirs = printf_g(value);
    if (ours == theirs) continue;
    if (++mismatches <= 10) {
      ADD_FAILURE() << describe(value) << ": put_real wrote \"" << ours << "\", printf \"" << theirs
                    << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0U) << "of " << values.size() << " values";
}

// `value` and its `steps` nearest neighbours on each side.
void add_neighbourhood(std::vector<double>& values, double value, int steps) {
  values.push_back(value);
  double down = value;
  double up = value;
  for (int i = 0; i < steps; ++i) {
    down = std::nextafter(down, -INFINITY);
    up = std::nextafter(up, INFINITY);
    values.push_back(down);
    values.push_back(up);
  }
}

// The double nearest a decimal literal, as the compiler would read it.
double decimal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

struct real_range {
  double a;
  double b;
};

void PrintTo(const real_range& range, std::ostream* out) {
  *out << "[" << range.a << ", " << range.b << ")";
}

class PutRealDrawsTest : public testing::TestWithParam<real_range> {};

TEST_P(PutRealDrawsTest, MatchesPrintfOnUniformRealDraws) {
  const auto [a, b] = GetParam();
  tpccgen::gen.seed(1234U);
  std::vector<double> values(300000);
  for (double& value : values) value = tpccgen::uniform_real(a, b);
  expect_printf_text(values);
}

INSTANTIATE_TEST_SUITE_P(TableRanges, PutRealDrawsTest,
                         testing::Values(real_range{0, 1}, real_range{1000, 5000},
                                         real_range{10000, 30000}, real_range{10, 1000},
                                         real_range{0, 5000}, real_range{1000, 50000},
                                         real_range{0, 10}, real_range{0, 100}));

TEST(PutReal, MatchesPrintfNearEveryPowerOfTen) {
  std::vector<double> values;
  for (int e = -6; e <= 7; ++e) {
    const std::string exponent = std::to_string(e);
    const std::string below = std::to_string(e - 1);
    // The power itself, and the 6-digit rounding boundaries either side of it: 9.999995e(e-1)
    // rounds up to the power, 1.000005e(e) up to 1.00001e(e).
    for (const std::string& text :
         {"1e" + exponent, "9.999995e" + below, "1.000005e" + exponent, "9.99999e" + below,
          "9.999994e" + below, "9.999996e" + below, "1.00001e" + exponent}) {
      add_neighbourhood(values, decimal(text), 64);
    }
  }
  expect_printf_text(values);
}

TEST(PutReal, MatchesPrintfOnChosenValues) {
  expect_printf_text(
      {// zero, trailing zeros and a bare point removed
       0.0, 1.0, 10.0, 100.0, 5000.0, 0.5, 123.4, 0.25, 1e5, 123456.0, 999999.0, 1000.0,
       // values the tables write, as the examples show them
       0.548814, 123.457, 0.0417736, 4999.99, 4999.995, 4999.9951, 4999.9949, 29999.99, 49999.96,
       99999.95, 9.999995,
       // the 1e-4 boundary: below it after rounding is scientific
       9.99995e-05, 9.99994e-05, 9.99996e-05, 0.0001, 0.00010000049, 0.00010000051,
       // scientific by size
       7.5e-05, 4.2e-05, 1e-05, 1e-300, 1e6, 1234567.0, 999999.5, 999999.4, 1e300, 1.5e10,
       // the extremes of double
       DBL_MIN, DBL_MIN / 3, 4.9406564584124654e-324, DBL_MAX,
       // negatives, the longest texts among them
       -1.5, -0.0001, -1e-300, -DBL_MAX, -DBL_MIN, -2.2250738585072014e-308, -123.456789,
       // exact decimal ties and near ties
       0.5, 2.5, 1000.125, 4096.0625, 1.0000005, 100000.5, 1234565.0, 1234575.0, 0.0009765625,
       0.001953125, 12.3456785, 1.2345675});
}

// Doubles whose seventh significant digit is an exact 5 with nothing after it: printf rounds
// them half to even. They are j / 2^(k+1) for odd j, with the decimal exponent 5 - k.
TEST(PutReal, MatchesPrintfOnExactDecimalTies) {
  std::vector<double> values;
  for (int k = 1; k <= 9; ++k) {
    const double scale = std::ldexp(1.0, k + 1);
    const double first = std::pow(10.0, 5 - k) * scale;
    const double last = std::pow(10.0, 6 - k) * scale;
    auto j = static_cast<std::int64_t>(std::ceil(first));
    const auto stop = static_cast<std::int64_t>(std::ceil(last));
    const std::int64_t stride = std::max<std::int64_t>(1, (stop - j) / 400) | 1;
    if (j % 2 == 0) ++j;
    for (; j < stop; j += 2 * stride) add_neighbourhood(values, static_cast<double>(j) / scale, 1);
  }
  ASSERT_GT(values.size(), 3000U);
  expect_printf_text(values);
}

// Values a little either side of a rounding half, at each decimal exponent of fixed notation.
TEST(PutReal, MatchesPrintfBesideRoundingHalves) {
  std::vector<double> values;
  std::mt19937 picks(7U);
  std::uniform_int_distribution<int> mantissas(100000, 999999);
  for (int e = -4; e <= 4; ++e) {
    const double unit = std::pow(10.0, 5 - e);  // scales the value to 6 digits before the point
    for (int i = 0; i < 40; ++i) {
      const int mantissa = i == 0 ? 100000 : i == 1 ? 999999 : mantissas(picks);
      for (const double gap : {1e-9, 1e-7, 5e-7, 9.9e-7, 1e-6, 1.01e-6, 2e-6, 1e-5, 1e-3, 0.1}) {
        values.push_back((mantissa + 0.5 + gap) / unit);
        values.push_back((mantissa + 0.5 - gap) / unit);
      }
    }
  }
  expect_printf_text(values);
}

TEST(PutReal, MatchesPrintfOnRandomMagnitudesAndBitPatterns) {
  std::mt19937_64 picks(99U);
  std::vector<double> values;
  std::uniform_real_distribution<double> exponents(-6.0, 7.0);
  for (int i = 0; i < 300000; ++i) values.push_back(std::pow(10.0, exponents(picks)));
  while (values.size() < 500000) {
    const double value = std::bit_cast<double>(picks());
    if (std::isfinite(value)) values.push_back(value);
  }
  expect_printf_text(values);
}

// printf keeps the sign of a negative zero.
TEST(PutReal, NegativeZeroMatchesPrintf) { EXPECT_EQ(put_real_text(-0.0), printf_g(-0.0)); }

}  // namespace
