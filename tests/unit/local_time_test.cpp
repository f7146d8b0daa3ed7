// Dates against libc: every date the formatter and random_date write must read as
// localtime_r + strftime would write it, in every time zone.
#include "random/local_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "random/value_rules.h"

namespace {

using tpccgen::gen;

// ---------------------------------------------------------------------------------------------
// Dates: local_time_formatter and random_date

// Sets TZ for the life of the object, then restores what was there.
class scoped_time_zone {
 public:
  explicit scoped_time_zone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~scoped_time_zone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  scoped_time_zone(const scoped_time_zone&) = delete;
  scoped_time_zone& operator=(const scoped_time_zone&) = delete;

 private:
  std::optional<std::string> old_;
};

std::string libc_local_time(std::int64_t instant) {
  const auto t = static_cast<std::time_t>(instant);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return "localtime_r failed";
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields));
}

std::string formatted(tpccgen::local_time_formatter& formatter, std::int64_t instant) {
  char text[tpccgen::k_date_chars + 8];
  char* const end = formatter.format(instant, text);
  return std::string(text, end);
}

long utc_offset(std::int64_t instant) {
  const auto t = static_cast<std::time_t>(instant);
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields.tm_gmtoff;
}

// The instants in [from, to) at which the zone's UTC offset changes (found hour by hour, then
// to the second).
std::vector<std::int64_t> offset_changes(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> changes;
  long before = utc_offset(from);
  for (std::int64_t t = from + 3600; t < to; t += 3600) {
    if (utc_offset(t) == before) continue;
    std::int64_t low = t - 3600;  // still the old offset
    std::int64_t high = t;        // already the new one
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (utc_offset(middle) == before ? low : high) = middle;
    }
    changes.push_back(high);
    before = utc_offset(t);
  }
  return changes;
}

bool has_date_form(const std::string& text) {
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
    if (expected == '9' ? text[i] < '0' || text[i] > '9' : text[i] != expected) return false;
  }
  return true;
}

// Reads a "YYYY-MM-DD HH:MM:SS" written in UTC back into an instant.
std::int64_t utc_instant(const std::string& text) {
  std::tm fields{};
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields) == nullptr) return INT64_MIN;
  return timegm(&fields);
}

// random_date() formats through one formatter for the whole process, made at the first date
// and bound to the time zone of that moment. So each check of it runs in a process of its own,
// started afresh with TZ already set; `check` returns what went wrong, or nothing.
template <typename check_type>
void expect_in_own_process(check_type check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string failure = check();
        std::fputs(failure.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failure.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

std::string date_failure(const std::string& what, const std::string& date, std::int64_t clock) {
  return what + ": '" + date + "' with the clock at " + std::to_string(clock);
}

constexpr std::int64_t k_1900 = -2208988800;
constexpr std::int64_t k_2024 = 1704067200;
constexpr std::int64_t k_2027 = 1798761600;
constexpr std::int64_t k_2041 = 2240524800;
constexpr std::int64_t k_2100 = 4102444800;
constexpr std::int64_t k_9999 = 253370764800;  // 9999-01-01 00:00:00 UTC

struct zone_case {
  const char* name;
  int changes_2024_to_2040;  // UTC offset changes in those 17 years
};

void PrintTo(const zone_case& zone, std::ostream* out) { *out << zone.name; }

class LocalTimeTest : public testing::TestWithParam<zone_case> {
 protected:
  void SetUp() override {
    const std::filesystem::path file =
        std::filesystem::path("/usr/share/zoneinfo") / GetParam().name;
    if (!std::filesystem::exists(file)) {
      GTEST_SKIP() << file << " is missing (package tzdata)";
    }
    zone_.emplace(GetParam().name);
  }
  void TearDown() override { zone_.reset(); }

 private:
  std::optional<scoped_time_zone> zone_;
};

TEST_P(LocalTimeTest, FormatterMatchesLibcAtRandomInstants) {
  tpccgen::local_time_formatter formatter;
  std::mt19937_64 picks(20240229U);
  struct span {
    std::int64_t from;
    std::int64_t to;
    int count;
  };
  // Dense years reuse cached hours; the wide spans reach old offsets (local mean time, war
  // time) and the far future's rule.
  for (const auto& [from, to, count] :
       {span{k_2024, k_2027, 150000}, span{k_1900, k_2100, 100000}, span{0, k_9999, 50000}}) {
    std::uniform_int_distribution<std::int64_t> instants(from, to - 1);
    for (int i = 0; i < count; ++i) {
      const std::int64_t instant = instants(picks);
      ASSERT_EQ(formatted(formatter, instant), libc_local_time(instant)) << "instant " << instant;
    }
  }
}

TEST_P(LocalTimeTest, FormatterMatchesLibcEverySecondAroundOffsetChanges) {
  const auto coming = offset_changes(k_2024, k_2041);
  EXPECT_EQ(static_cast<int>(coming.size()), GetParam().changes_2024_to_2040);
  auto changes = offset_changes(k_1900, k_2024);
  if (std::string(GetParam().name) != "UTC") {
    EXPECT_FALSE(changes.empty()) << "no offset change since 1900";
  }
  changes.insert(changes.end(), coming.begin(), coming.end());

  tpccgen::local_time_formatter formatter;
  for (const std::int64_t change : changes) {
    // The UTC hour holding the change and one hour either side, every second, in order.
    const std::int64_t hour = change - ((change % 3600) + 3600) % 3600;
    for (std::int64_t instant = hour - 3600; instant < hour + 7200; ++instant) {
      ASSERT_EQ(formatted(formatter, instant), libc_local_time(instant))
          << "instant " << instant << ", offset change at " << change;
    }
  }
  // Again in reverse order, so that hours come from the cache as well as being first met.
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    for (std::int64_t instant = *change + 3600; instant >= *change - 3600; instant -= 7) {
      ASSERT_EQ(formatted(formatter, instant), libc_local_time(instant)) << "instant " << instant;
    }
  }
}

TEST_P(LocalTimeTest, RandomDateIsTheLocalTimeOfClockPlusADraw) {
  expect_in_own_process([]() -> std::string {
    // 2025-03-09 06:59:30 UTC lies just before New York's spring change; the last is near the
    // latest clock the command line takes (local 9998-12-31).
    for (const std::int64_t clock :
         {std::int64_t{1741503570}, k_2024 + 12345, std::int64_t{0}, k_9999 - 2 * 86400}) {
      tpccgen::set_date_clock(static_cast<std::time_t>(clock));
      gen.seed(77U);
      std::mt19937 reference(77U);
      std::uniform_int_distribution<int> offset(0, tpccgen::k_date_span_seconds);
      for (int i = 0; i < 3000; ++i) {
        const std::string date = tpccgen::random_date();
        const std::string expected = libc_local_time(clock + offset(reference));
        if (date != expected) return date_failure("expected '" + expected + "'", date, clock);
      }
      char buffer[tpccgen::k_date_chars + 4];
      std::memset(buffer, '#', sizeof buffer);
      if (tpccgen::put_random_date(buffer) != buffer + tpccgen::k_date_chars ||
          buffer[tpccgen::k_date_chars] != '#') {
        return "put_random_date did not write exactly 19 characters";
      }
      const std::string date(buffer, tpccgen::k_date_chars);
      const std::string expected = libc_local_time(clock + offset(reference));
      if (date != expected) return date_failure("expected '" + expected + "'", date, clock);
    }
    return "";
  });
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeTest,
                         testing::Values(zone_case{"UTC", 0}, zone_case{"America/New_York", 34},
                                         zone_case{"Europe/London", 34},
                                         zone_case{"Australia/Lord_Howe", 34},
                                         zone_case{"Asia/Kathmandu", 0}),
                         [](const testing::TestParamInfo<zone_case>& zone) {
                           std::string name = zone.param.name;
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

TEST(RandomDate, PinnedClockBoundsTheDates) {
  scoped_time_zone utc("UTC");
  expect_in_own_process([]() -> std::string {
    const std::int64_t clock = 1741503570;
    tpccgen::set_date_clock(static_cast<std::time_t>(clock));
    gen.seed(3U);
    std::int64_t earliest = INT64_MAX;
    std::int64_t latest = INT64_MIN;
    for (int i = 0; i < 20000; ++i) {
      const std::string date = tpccgen::random_date();
      if (!has_date_form(date)) return date_failure("not a date", date, clock);
      const std::int64_t instant = utc_instant(date);
      if (instant < clock || instant > clock + tpccgen::k_date_span_seconds) {
        return date_failure("outside the year after the clock", date, clock);
      }
      earliest = std::min(earliest, instant);
      latest = std::max(latest, instant);
    }
    // Spread over the whole year, not a corner of it.
    if (earliest >= clock + 86400 || latest <= clock + tpccgen::k_date_span_seconds - 86400) {
      return "20000 dates span only " + std::to_string(earliest - clock) + " to " +
             std::to_string(latest - clock) + " seconds after the clock";
    }
    return "";
  });
}

TEST(RandomDate, LiveClockNeverGivesADateBeforeTheCall) {
  scoped_time_zone utc("UTC");
  expect_in_own_process([]() -> std::string {
    tpccgen::set_date_clock(std::nullopt);
    gen.seed(4U);
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t before = std::time(nullptr);
      const std::string date = tpccgen::random_date();
      const std::int64_t after = std::time(nullptr);
      if (!has_date_form(date)) return date_failure("not a date", date, before);
      const std::int64_t instant = utc_instant(date);
      if (instant < before || instant > after + tpccgen::k_date_span_seconds) {
        return date_failure("outside the year after the call", date, before);
      }
    }
    return "";
  });
}

}  // namespace
