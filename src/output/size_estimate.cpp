#include "output/size_estimate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "output/row_format.h"

namespace tpccgen {

namespace {

// One table under one rule set, as measured on a W = 10 run (seed 7): the bytes of a row while
// the warehouse numbers have one digit, the columns that hold a warehouse number, and the
// compressed size as a share of the plain one at level 1.
struct table_factors {
  std::string_view table;
  double row_bytes;
  int warehouse_columns;
  double zstd_share;
  double gzip_share;
};

constexpr std::array<table_factors, k_table_count> k_basic = {{
    {"warehouse", 92, 1, 1.151, 1.206},
    {"district", 92.2, 1, 0.780, 0.772},
    {"item", 70.55, 0, 0.735, 0.722},
    {"stock", 325.60, 1, 0.747, 0.743},
    {"customer", 225.49, 1, 0.703, 0.701},
    {"history", 91.71, 2, 0.624, 0.611},
    {"orders", 40.01, 1, 0.339, 0.357},
    {"new_orders", 9.10, 1, 0.058, 0.196},
    {"order_line", 73.76, 2, 0.548, 0.560},
}};

constexpr std::array<table_factors, k_table_count> k_tpcc = {{
    {"warehouse", 95, 1, 1.145, 1.162},
    {"district", 95.4, 1, 0.678, 0.666},
    {"item", 75.68, 0, 0.742, 0.722},
    {"stock", 305.90, 1, 0.742, 0.734},
    {"customer", 573.04, 1, 0.673, 0.674},
    {"history", 57.84, 2, 0.307, 0.307},
    {"orders", 39.68, 1, 0.180, 0.200},
    {"new_orders", 9.10, 1, 0.058, 0.196},
    {"order_line", 65.96, 2, 0.416, 0.440},
}};

// How many digits the warehouse numbers first..last have in all, beyond one each.
std::uint64_t extra_digits(std::uint64_t first, std::uint64_t last) {
  std::uint64_t extra = 0;
  std::uint64_t digits = 1;
  for (std::uint64_t low = 10; low <= last; low *= 10, ++digits) {
    const std::uint64_t from = std::max(first, low);
    const std::uint64_t to = std::min(last, low * 10 - 1);
    if (from <= to) extra += (to - from + 1) * digits;
  }
  return extra;
}

}  // namespace

std::uint64_t rows_per_warehouse(std::string_view table) {
  constexpr std::array<std::pair<std::string_view, std::uint64_t>, k_table_count> k_rows = {{
      {"warehouse", 1},
      {"district", 10},
      {"item", 100000},
      {"stock", 100000},
      {"customer", 30000},
      {"history", 30000},
      {"orders", 30000},
      {"new_orders", 9000},
      {"order_line", 300000},
  }};
  const auto* entry = std::find_if(k_rows.begin(), k_rows.end(),
                                   [&](const auto& known) { return known.first == table; });
  return entry != k_rows.end() ? entry->second : 0;
}

std::uint64_t estimated_table_bytes(const table_entry& table, std::string_view rules,
                                    compression kind, int first, int last) {
  const auto& factors = rules == "tpcc" ? k_tpcc : k_basic;
  const auto* entry = std::find_if(factors.begin(), factors.end(), [&](const table_factors& known) {
    return known.table == table.name;
  });
  if (entry == factors.end()) return 0;
  const std::uint64_t rows = rows_per_warehouse(table.name);
  double bytes = static_cast<double>(k_csv_format.header_line(table).size());
  if (table.per_warehouse) {
    const auto low = static_cast<std::uint64_t>(first);
    const auto high = static_cast<std::uint64_t>(last);
    bytes += static_cast<double>(rows * (high - low + 1)) * entry->row_bytes +
             static_cast<double>(rows * extra_digits(low, high) *
                                 static_cast<std::uint64_t>(entry->warehouse_columns));
  } else {
    bytes += static_cast<double>(rows) * entry->row_bytes;
  }
  if (kind == compression::zstd) bytes *= entry->zstd_share;
  if (kind == compression::gzip) bytes *= entry->gzip_share;
  return static_cast<std::uint64_t>(bytes);
}

std::uint64_t estimated_table_rows(const table_entry& table, int first, int last) {
  const std::uint64_t rows = rows_per_warehouse(table.name);
  return table.per_warehouse ? rows * static_cast<std::uint64_t>(last - first + 1) : rows;
}

std::uint64_t estimated_files_bytes(const std::bitset<k_table_count>& tables,
                                    std::string_view rules, compression kind, int first, int last) {
  std::uint64_t bytes = 0;
  for (std::size_t table = 0; table < k_table_count; ++table) {
    if (tables.test(table) && (k_tables[table].per_warehouse || first == 1)) {
      bytes += estimated_table_bytes(k_tables[table], rules, kind, first, last);
    }
  }
  return bytes;
}

int warehouses_within(std::uint64_t bytes, const std::bitset<k_table_count>& tables,
                      std::string_view rules, compression kind, int max_warehouses) {
  // Invariant: W = low fits (0 trivially), W = high + 1 does not (or is past the range).
  int low = 0;
  int high = max_warehouses;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (estimated_files_bytes(tables, rules, kind, 1, middle) <= bytes) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, double>, 9> k_units = {{
      {"B", 1},
      {"kB", 1e3},
      {"MB", 1e6},
      {"GB", 1e9},
      {"TB", 1e12},
      {"KiB", 1024.0},
      {"MiB", 1024.0 * 1024},
      {"GiB", 1024.0 * 1024 * 1024},
      {"TiB", 1024.0 * 1024 * 1024 * 1024},
  }};
  const std::size_t number_end = text.find_first_not_of("0123456789.");
  if (number_end == 0 || number_end == std::string_view::npos) return std::nullopt;
  const std::string_view number = text.substr(0, number_end);
  const std::size_t point = number.find('.');
  // Digits on both sides of one point at most: "1.5", not ".5", "1." or "1.2.3".
  if (point == 0 || point + 1 == number.size() ||
      (point != std::string_view::npos && number.find('.', point + 1) != std::string_view::npos)) {
    return std::nullopt;
  }
  const auto* unit = std::find_if(k_units.begin(), k_units.end(), [&](const auto& known) {
    return known.first == text.substr(number_end);
  });
  if (unit == k_units.end()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  const double bytes = value * unit->second;
  if (bytes > 0x1p62) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

std::string byte_size_text(std::uint64_t bytes) {
  char text[32];
  const auto value = static_cast<double>(bytes);
  if (value >= 1e12) {
    std::snprintf(text, sizeof text, "%.1f TB", value / 1e12);
  } else if (value >= 1e9) {
    std::snprintf(text, sizeof text, "%.1f GB", value / 1e9);
  } else if (value >= 1e6) {
    std::snprintf(text, sizeof text, "%.0f MB", value / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f kB", value / 1e3);
  }
  return text;
}

}  // namespace tpccgen
