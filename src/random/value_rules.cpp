#include "random/value_rules.h"

#include <algorithm>
#include <cstring>

#include "random/local_time.h"

namespace tpccgen {

char* put_random_string_slowly(char* out, std::size_t length) {
  mt19937_engine& engine = gen;
  char* const end = out + length;
  while (out != end) {
    engine.prepare_letters();
    const std::size_t count = std::min(static_cast<std::size_t>(end - out), engine.plain_letters());
    std::memcpy(out, engine.pending_letters(), count);
    engine.skip(count);
    out += count;
    // The next output needs the rejection test: draw this character the exact slow way.
    if (out != end && engine.plain_letters() == 0) {
      *out++ = k_alphabet[bounded_draw(engine, k_alphabet_size)];
    }
  }
  return out;
}

std::string random_string(std::size_t length) {
  std::string text(length, '\0');
  put_random_string(text.data(), length);
  return text;
}

namespace {

std::optional<std::time_t> pinned_clock;

}  // namespace

void set_date_clock(std::optional<std::time_t> pinned) { pinned_clock = pinned; }

char* put_random_date(char* out) {
  // Never destroyed: the pool's worker threads outlive main, and a cache freed by a static
  // destructor must not be one they have read.
  static local_time_formatter& formatter = *new local_time_formatter;
  const std::int64_t base = pinned_clock ? *pinned_clock : std::time(nullptr);
  return formatter.format(base + uniform_int(0, k_date_span_seconds), out);
}

std::string random_date() {
  std::string text(k_date_chars, '\0');
  put_random_date(text.data());
  return text;
}

}  // namespace tpccgen
