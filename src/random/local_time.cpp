#include "random/local_time.h"

#include <ctime>
#include <optional>
#include <stdexcept>

#include "two_digits.h"

namespace tpccgen {

namespace {

constexpr std::int64_t k_seconds_per_day = 86400;
constexpr std::int64_t k_seconds_per_hour = 3600;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct civil_date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr civil_date civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// "YYYY-MM-DD"
char* put_day(char* out, std::int64_t year, unsigned month, unsigned day) {
  const auto y = static_cast<unsigned>(year);
  out = put_two_digits(out, y / 100);
  out = put_two_digits(out, y % 100);
  *out++ = '-';
  out = put_two_digits(out, month);
  *out++ = '-';
  return put_two_digits(out, day);
}

// "HH:MM:SS"
char* put_clock(char* out, unsigned hour, unsigned minute, unsigned second) {
  out = put_two_digits(out, hour);
  *out++ = ':';
  out = put_two_digits(out, minute);
  *out++ = ':';
  return put_two_digits(out, second);
}

// "YYYY-MM-DD HH:MM:SS" from broken-down time, leap seconds (:60) included.
char* put_fields(char* out, const std::tm& fields) {
  out = put_day(out, std::int64_t{fields.tm_year} + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                static_cast<unsigned>(fields.tm_mday));
  *out++ = ' ';
  return put_clock(out, static_cast<unsigned>(fields.tm_hour), static_cast<unsigned>(fields.tm_min),
                   static_cast<unsigned>(fields.tm_sec));
}

// Local wall-clock seconds since 1970-01-01 00:00:00 as localtime_r reports them, or nullopt.
std::optional<std::int64_t> local_seconds(std::int64_t instant, std::tm& fields) {
  const auto t = static_cast<std::time_t>(instant);
  if (localtime_r(&t, &fields) == nullptr) return std::nullopt;
  return days_from_civil(std::int64_t{fields.tm_year} + 1900,
                         static_cast<unsigned>(fields.tm_mon + 1),
                         static_cast<unsigned>(fields.tm_mday)) *
             k_seconds_per_day +
         std::int64_t{fields.tm_hour} * k_seconds_per_hour + std::int64_t{fields.tm_min} * 60 +
         fields.tm_sec;
}

// Direct-mapped caches, powers of two: hours for about 22 months, days for 2.8 years.
constexpr std::size_t k_cached_hours = 16384;
constexpr std::size_t k_cached_days = 1024;

// The word a direct-mapped cache of `size` slots holds for `key`, made by `make(key)` when the
// slot holds another key. A word carries its key in its high 32 bits. Threads that fill a
// slot at once store the same word.
template <typename Make>
std::uint64_t cached_word(std::atomic<std::uint64_t>* slots, std::size_t size, std::int64_t key,
                          Make make) {
  std::atomic<std::uint64_t>& slot = slots[static_cast<std::size_t>(key) & (size - 1)];
  std::uint64_t word = slot.load(std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(word >> 32) != static_cast<std::uint32_t>(key)) [[unlikely]] {
    word = make(key);
    slot.store(word, std::memory_order_relaxed);
  }
  return word;
}

}  // namespace

local_time_formatter::local_time_formatter()
    : hours_(new cache_word[k_cached_hours]), days_(new cache_word[k_cached_days]) {
  // Slot i only ever holds keys congruent to i, so key i + 1 marks it empty.
  for (std::size_t i = 0; i < k_cached_hours; ++i) hours_[i].store(std::uint64_t{i + 1} << 32);
  for (std::size_t i = 0; i < k_cached_days; ++i) days_[i].store(std::uint64_t{i + 1} << 32);
}

std::uint64_t local_time_formatter::hour_word(std::int64_t hour) {
  const std::int64_t first = hour * k_seconds_per_hour;
  const std::int64_t last = first + k_seconds_per_hour - 1;
  std::tm first_fields{};
  std::tm last_fields{};
  const auto first_local = local_seconds(first, first_fields);
  const auto last_local = local_seconds(last, last_fields);
  const bool uniform = first_local && last_local && first_fields.tm_sec < 60 &&
                       last_fields.tm_sec < 60 && *first_local - first == *last_local - last;
  const std::int32_t offset =
      uniform ? static_cast<std::int32_t>(*first_local - first) : k_offset_changes;
  return static_cast<std::uint64_t>(hour) << 32 | static_cast<std::uint32_t>(offset);
}

std::uint64_t local_time_formatter::day_word(std::int64_t day) {
  const civil_date date = civil_from_days(day);
  return static_cast<std::uint64_t>(day) << 32 | static_cast<std::uint64_t>(date.year) << 16 |
         date.month << 8 | date.day;
}

char* local_time_formatter::format(std::int64_t instant, char* out) {
  const std::int64_t hour = floor_div(instant, k_seconds_per_hour);
  const std::uint64_t hour_cached = cached_word(hours_.get(), k_cached_hours, hour, hour_word);
  const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(hour_cached));
  if (offset == k_offset_changes) [[unlikely]] {
    std::tm fields{};
    if (!local_seconds(instant, fields)) throw std::runtime_error("localtime_r failed");
    return put_fields(out, fields);
  }
  const std::int64_t local = instant + offset;
  const std::int64_t day = floor_div(local, k_seconds_per_day);
  const std::uint64_t day_cached = cached_word(days_.get(), k_cached_days, day, day_word);
  out = put_day(out, static_cast<std::int64_t>(day_cached >> 16 & 0xffffU),
                static_cast<unsigned>(day_cached >> 8 & 0xffU),
                static_cast<unsigned>(day_cached & 0xffU));
  *out++ = ' ';
  const auto second = static_cast<unsigned>(local - day * k_seconds_per_day);
  return put_clock(out, second / 3600, second / 60 % 60, second % 60);
}

}  // namespace tpccgen
