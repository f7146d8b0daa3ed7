#include "databases/postgresql/binary_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "databases/postgresql/type_oids.h"

namespace tpccgen {

namespace {

// numeric's sign words and base.
constexpr std::uint16_t k_numeric_positive = 0x0000;
constexpr std::uint16_t k_numeric_negative = 0x4000;
constexpr int k_numeric_base_digits = 4;

// Days from 1970-01-01 to 2000-01-01, where the server's timestamps count from.
constexpr std::int64_t k_days_to_2000 = 10957;

// A value's bytes, in network byte order, written at `at`; each returns the end.
char* put16(char* at, std::uint16_t value) {
  at[0] = static_cast<char>(value >> 8);
  at[1] = static_cast<char>(value);
  return at + 2;
}
char* put32(char* at, std::uint32_t value) {
  return put16(put16(at, static_cast<std::uint16_t>(value >> 16)),
               static_cast<std::uint16_t>(value));
}
char* put64(char* at, std::uint64_t value) {
  return put32(put32(at, static_cast<std::uint32_t>(value >> 32)),
               static_cast<std::uint32_t>(value));
}

[[noreturn]] void not_a_value(std::string_view field, const char* type) {
  throw std::invalid_argument("\"" + std::string(field) + "\" is not a value of type " + type);
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number that `text`, all digits, spells.
int digits_value(std::string_view text) {
  return std::accumulate(text.begin(), text.end(), 0,
                         [](int value, char c) { return value * 10 + (c - '0'); });
}

// The days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return std::int64_t{era} * 146097 + day_of_era - 719468;
}

int days_in_month(int year, int month) {
  static constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : k_days[month - 1];
}

// Each value's bytes at `at`, after its length; each returns the end.
char* put_int4(char* at, std::string_view field) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) not_a_value(field, "integer");
  return put32(put32(at, 4), static_cast<std::uint32_t>(value));
}

char* put_float8(char* at, std::string_view field) {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) {
    not_a_value(field, "double precision");
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return put64(put32(at, 8), bits);
}

// "YYYY-MM-DD HH:MM:SS": microseconds from 2000-01-01 00:00:00.
char* put_timestamp(char* at, std::string_view field) {
  const auto part = [&](std::size_t from, std::size_t length) {
    return field.substr(from, length);
  };
  if (field.size() != 19 || field[4] != '-' || field[7] != '-' || field[10] != ' ' ||
      field[13] != ':' || field[16] != ':' || !all_digits(part(0, 4)) || !all_digits(part(5, 2)) ||
      !all_digits(part(8, 2)) || !all_digits(part(11, 2)) || !all_digits(part(14, 2)) ||
      !all_digits(part(17, 2))) {
    not_a_value(field, "timestamp");
  }
  const int year = digits_value(part(0, 4));
  const int month = digits_value(part(5, 2));
  const int day = digits_value(part(8, 2));
  const int hour = digits_value(part(11, 2));
  const int minute = digits_value(part(14, 2));
  const int second = digits_value(part(17, 2));
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    not_a_value(field, "timestamp");
  }
  const std::int64_t seconds = (days_from_civil(year, month, day) - k_days_to_2000) * 86400 +
                               std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  return put64(put32(at, 8), static_cast<std::uint64_t>(seconds * 1000000));
}

// A fixed decimal "[-]digits[.digits]" as numeric: base-10000 digit groups aligned at the
// point, the weight of the first, and the decimals written as its display scale. The server
// rounds it to the column's scale as it would the text.
char* put_numeric(char* at, std::string_view field) {
  std::string_view digits = field;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  const std::size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  if ((whole.empty() && decimals.empty()) || !all_digits(whole) || !all_digits(decimals) ||
      (point != std::string_view::npos && decimals.empty())) {
    not_a_value(field, "numeric");
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);

  const std::size_t whole_groups =
      (whole.size() + k_numeric_base_digits - 1) / k_numeric_base_digits;
  const std::size_t decimal_groups =
      (decimals.size() + k_numeric_base_digits - 1) / k_numeric_base_digits;
  const std::size_t groups = whole_groups + decimal_groups;
  char* end = put32(at, static_cast<std::uint32_t>(8 + 2 * groups));
  end = put16(end, static_cast<std::uint16_t>(groups));
  end = put16(end, static_cast<std::uint16_t>(static_cast<int>(whole_groups) - 1));
  end = put16(end, negative ? k_numeric_negative : k_numeric_positive);
  end = put16(end, static_cast<std::uint16_t>(decimals.size()));
  // The whole part's first group takes what is left over of its digits.
  std::size_t length = whole.size() % k_numeric_base_digits;
  if (length == 0) length = k_numeric_base_digits;
  for (std::size_t from = 0; from < whole.size(); from += length, length = k_numeric_base_digits) {
    end = put16(end, static_cast<std::uint16_t>(digits_value(whole.substr(from, length))));
  }
  // The decimals' last group is padded with zeros on the right.
  for (std::size_t g = 0; g < decimal_groups; ++g) {
    const std::string_view group =
        decimals.substr(g * k_numeric_base_digits, k_numeric_base_digits);
    int value = digits_value(group);
    for (std::size_t pad = group.size(); pad < k_numeric_base_digits; ++pad) value *= 10;
    end = put16(end, static_cast<std::uint16_t>(value));
  }
  return end;
}

char* put_text(char* at, std::string_view field) {
  at = put32(at, static_cast<std::uint32_t>(field.size()));
  std::memcpy(at, field.data(), field.size());
  return at + field.size();
}

char* put_value(char* at, pg_binary_type type, std::string_view field) {
  switch (type) {
    case pg_binary_type::int4:
      return put_int4(at, field);
    case pg_binary_type::float8:
      return put_float8(at, field);
    case pg_binary_type::numeric:
      return put_numeric(at, field);
    case pg_binary_type::text:
      return put_text(at, field);
    case pg_binary_type::timestamp:
      return put_timestamp(at, field);
  }
  return at;
}

// The fields of a line, split at `separator`, one after another.
class field_reader {
 public:
  field_reader(std::string_view line, char separator) : line_(line), separator_(separator) {}

  bool more() const { return from_ <= line_.size(); }
  // REQUIRES: more()
  std::string_view next() {
    const std::size_t end = std::min(line_.find(separator_, from_), line_.size());
    const std::string_view field = line_.substr(from_, end - from_);
    from_ = end + 1;
    return field;
  }

 private:
  std::string_view line_;
  char separator_;
  std::size_t from_ = 0;  // where the next field starts; past the line once the last is read
};

// A field takes at most this many bytes more than twice its characters, its length word
// included: a numeric's header and groups are within that.
constexpr std::size_t k_field_overhead = 16;

}  // namespace

std::optional<pg_binary_type> pg_binary_type_of(unsigned type) {
  using namespace pg_type_oid;
  switch (type) {
    case k_int4:
      return pg_binary_type::int4;
    case k_float8:
      return pg_binary_type::float8;
    case k_numeric:
      return pg_binary_type::numeric;
    case k_text:
    case k_bpchar:
    case k_varchar:
      return pg_binary_type::text;
    case k_timestamp:
      return pg_binary_type::timestamp;
    default:
      return std::nullopt;
  }
}

std::string_view pg_binary_rows::header() {
  // The signature, then the flags and the header extension's length, both zero.
  static constexpr char k_header[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
  return {k_header, sizeof k_header - 1};
}

std::string_view pg_binary_rows::trailer() {
  static constexpr char k_trailer[] = "\377\377";
  return {k_trailer, 2};
}

void pg_binary_rows::check_header(std::string_view names) const {
  if (names.ends_with('\n')) names.remove_suffix(1);
  field_reader fields(names, separator_);
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    const std::string_view name = fields.more() ? fields.next() : std::string_view();
    if (name != columns_[column].name) {
      throw std::invalid_argument("column name mismatch in header line field " +
                                  std::to_string(column + 1) + ": got \"" + std::string(name) +
                                  "\", expected \"" + columns_[column].name + "\"");
    }
  }
  if (fields.more()) throw std::invalid_argument("extra data after last expected column");
}

std::size_t pg_binary_rows::convert(std::string_view text, std::vector<char>& out) const {
  std::size_t at = 0;
  while (!text.empty()) {
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) {
      throw std::invalid_argument("a row without its line feed");
    }
    const std::string_view line = text.substr(0, line_end);
    text.remove_prefix(line_end + 1);

    // The field count, then each field at its longest; their lengths add up to the line's at
    // most.
    const std::size_t most = 2 + columns_.size() * k_field_overhead + 2 * line.size();
    if (out.size() < at + most) out.resize(std::max(2 * out.size(), at + most));
    char* end = put16(out.data() + at, static_cast<std::uint16_t>(columns_.size()));
    field_reader fields(line, separator_);
    for (const pg_column& column : columns_) {
      if (!fields.more()) {
        throw std::invalid_argument("missing data for column \"" + column.name + "\"");
      }
      const std::string_view field = fields.next();
      // An empty field is a NULL, as an unquoted one is in CSV.
      end = field.empty() ? put32(end, 0xFFFFFFFF) : put_value(end, column.type, field);
    }
    if (fields.more()) throw std::invalid_argument("extra data after last expected column");
    at = static_cast<std::size_t>(end - out.data());
  }
  return at;
}

}  // namespace tpccgen
