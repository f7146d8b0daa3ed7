// Formats instants as localtime + strftime("%Y-%m-%d %H:%M:%S") do, in the process's time
// zone, without the cost of localtime_r on every call: it caches the UTC offset of each hour,
// checked against localtime_r at both ends of the hour, and asks localtime_r directly in an
// hour whose offset changes. Construct a new one after the time zone changes. Any number of
// threads may use one formatter at once: the caches hold single atomic words.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

namespace tpccgen {

class local_time_formatter {
 public:
  local_time_formatter();

  // Writes 19 characters at `out`; returns the end of what it wrote.
  // REQUIRES: the local year of `instant` is 0..9999.
  char* format(std::int64_t instant, char* out);

 private:
  // An hour: (hour since the epoch << 32) | offset, the offset being local minus UTC seconds
  // throughout the hour, or k_offset_changes. A day: (local day since the epoch << 32) |
  // (year << 16) | (month << 8) | day of month.
  using cache_word = std::atomic<std::uint64_t>;
  static constexpr std::int32_t k_offset_changes = INT32_MIN;

  static std::uint64_t hour_word(std::int64_t hour);
  static std::uint64_t day_word(std::int64_t day);

  std::unique_ptr<cache_word[]> hours_;
  std::unique_ptr<cache_word[]> days_;
};

}  // namespace tpccgen
