#include "random/credit_coins.h"

#include <cstdlib>

namespace tpccgen {

namespace {

constexpr unsigned k_lag = glibc_rand_sequence::k_lag;
// srandom(1) fills 34 terms, then discards 310 outputs.
constexpr std::uint64_t k_discarded = 310;

// The seeding: r[0] = 1, r[i] = 16807 r[i-1] mod (2^31 - 1) for i < 31, r[31..33] = r[0..2].
// The recurrence holds from r[34] on, so s[t] = r[t + 3] satisfies s[t] = s[t-3] + s[t-31] for
// every t >= 31; these are s[0..30].
std::array<std::uint32_t, k_lag> first_terms() {
  std::array<std::int64_t, 34> r{};
  r[0] = 1;
  for (std::size_t i = 1; i < k_lag; ++i) r[i] = 16807 * r[i - 1] % 2147483647;
  for (std::size_t i = k_lag; i < r.size(); ++i) r[i] = r[i - k_lag];
  std::array<std::uint32_t, k_lag> terms{};
  for (std::size_t t = 0; t < k_lag; ++t) terms[t] = static_cast<std::uint32_t>(r[t + 3]);
  return terms;
}

// A polynomial modulo x^31 - x^28 - 1 with coefficients modulo 2^32: x^n reduced this way
// gives s[n] as a combination of s[0..30].
using residue = std::array<std::uint32_t, k_lag>;

residue multiply(const residue& a, const residue& b) {
  std::array<std::uint32_t, 2 * k_lag - 1> product{};
  for (std::size_t i = 0; i < k_lag; ++i) {
    if (a[i] == 0) continue;
    for (std::size_t j = 0; j < k_lag; ++j) product[i + j] += a[i] * b[j];
  }
  // x^d = x^(d-3) + x^(d-31) for d >= 31, highest first so that each term is folded once.
  for (std::size_t d = product.size() - 1; d >= k_lag; --d) {
    product[d - 3] += product[d];
    product[d - k_lag] += product[d];
  }
  residue reduced{};
  for (std::size_t i = 0; i < k_lag; ++i) reduced[i] = product[i];
  return reduced;
}

residue times_x(const residue& a) {
  residue shifted{};
  for (std::size_t i = 1; i < k_lag; ++i) shifted[i] = a[i - 1];
  // x^31 = x^28 + 1
  shifted[28] += a[k_lag - 1];
  shifted[0] += a[k_lag - 1];
  return shifted;
}

residue x_to_the(std::uint64_t n) {
  residue result{};
  result[0] = 1;
  residue power{};
  power[1] = 1;
  for (; n != 0; n >>= 1) {
    if ((n & 1) != 0) result = multiply(result, power);
    if (n > 1) power = multiply(power, power);
  }
  return result;
}

}  // namespace

glibc_rand_sequence::glibc_rand_sequence(std::uint64_t position) {
  // The value at `position` is r[position + 344] >> 1 = s[position + 341] >> 1; the window
  // before it holds s[position + 310 ..  position + 340].
  static const std::array<std::uint32_t, k_lag> k_first = first_terms();
  residue power = x_to_the(position + k_discarded);
  for (std::uint32_t& term : window_) {
    std::uint32_t sum = 0;
    for (std::size_t t = 0; t < k_lag; ++t) sum += power[t] * k_first[t];
    term = sum;
    power = times_x(power);
  }
}

bool rand_is_emulated() {
  static const bool emulated = [] {
    // Long enough to pass the discarded outputs' reach and both lags many times over.
    constexpr int k_checked = 4096;
    std::srand(1);
    glibc_rand_sequence sequence(0);
    bool same = true;
    for (int i = 0; i < k_checked && same; ++i) same = sequence.next() == std::rand();
    return same;
  }();
  return emulated;
}

credit_coins::credit_coins(std::uint64_t position) {
  if (rand_is_emulated()) {
    emulation_.emplace(position);
    return;
  }
  std::srand(1);
  for (std::uint64_t i = 0; i < position; ++i) std::rand();
}

const char* credit_coins::next() {
  const int value = emulation_ ? emulation_->next() : std::rand();
  return (value & 1) != 0 ? "GC" : "BC";
}

}  // namespace tpccgen
