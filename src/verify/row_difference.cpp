#include "verify/row_difference.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "verify/typed_values.h"

namespace tpccgen {

namespace {

// The key columns by name, most significant first, in the order of k_tables.
constexpr std::array<std::array<std::string_view, 4>, k_table_count> k_key_names = {{
    {"w_id"},
    {"i_id"},
    {"s_w_id", "s_i_id"},
    {"d_w_id", "d_id"},
    {"c_w_id", "c_d_id", "c_id"},
    {"h_c_w_id", "h_c_d_id", "h_c_id"},
    {"o_w_id", "o_d_id", "o_id"},
    {"no_w_id", "no_d_id", "no_o_id"},
    {"ol_w_id", "ol_d_id", "ol_o_id", "ol_number"},
}};

struct table_key {
  std::array<std::size_t, 4> columns{};
  std::size_t count = 0;
};

std::array<table_key, k_table_count> resolve_keys() {
  std::array<table_key, k_table_count> keys{};
  for (std::size_t table = 0; table < k_table_count; ++table) {
    const std::span<const column> columns = k_tables[table].columns;
    for (const std::string_view name : k_key_names[table]) {
      if (name.empty()) break;
      const auto found = std::find_if(columns.begin(), columns.end(),
                                      [&](const column& field) { return field.name == name; });
      keys[table].columns[keys[table].count++] =
          static_cast<std::size_t>(found - columns.begin());
    }
  }
  return keys;
}

const std::array<table_key, k_table_count> k_keys = resolve_keys();

// A field as a message shows it: control characters escaped, an empty field named.
std::string shown(std::string_view field) {
  if (is_null(field)) return "NULL";
  if (field.empty()) return "empty";
  std::string text;
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view k_hex = "0123456789abcdef";
      text += {'\\', 'x', k_hex[byte >> 4], k_hex[byte & 0xf]};
    } else {
      text += c;
    }
  }
  return text;
}

// The key of `row` as numbers, or nothing when a key field is missing or not a number.
std::optional<std::array<std::uint64_t, 4>> key_values(const table_entry& table,
                                                      const row_fields& row) {
  std::array<std::uint64_t, 4> values{};
  std::size_t at = 0;
  for (const std::size_t column : key_columns(table)) {
    if (column >= row.size()) return std::nullopt;
    const std::string_view field = row[column];
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), values[at]);
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) {
      return std::nullopt;
    }
    ++at;
  }
  return values;
}

bool same_row(const row_fields& found, const row_fields& generated, const same_field& same) {
  if (found.size() != generated.size()) return false;
  for (std::size_t column = 0; column < found.size(); ++column) {
    if (!same(column, found[column], generated[column])) return false;
  }
  return true;
}

// "row (...): s_quantity is 57, generated 56": the first column that differs.
std::string column_difference(const table_entry& table, const row_fields& generated,
                              const row_fields& found, const same_field& same) {
  const std::string row = "row " + key_text(table, generated) + ": ";
  const std::size_t columns = table.columns.size();
  for (std::size_t column = 0; column < columns; ++column) {
    const std::string name(table.columns[column].name);
    if (column >= found.size()) return row + name + " is missing, generated " + shown(generated[column]);
    if (!same(column, found[column], generated[column])) {
      return row + name + " is " + shown(found[column]) + ", generated " + shown(generated[column]);
    }
  }
  return row + std::to_string(found.size()) + " fields, generated " + std::to_string(columns) +
         " (more: " + shown(found[columns]) + ")";
}

}  // namespace

std::span<const std::size_t> key_columns(const table_entry& table) {
  const table_key& key = k_keys[table_index(table)];
  return {key.columns.data(), key.count};
}

row_fields split_row(std::string_view row, const row_format& format) {
  row_fields fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t separator = row.find(format.separator, start);
    if (separator == std::string_view::npos) break;
    fields.push_back(row.substr(start, separator - start));
    start = separator + 1;
  }
  fields.push_back(row.substr(start));
  return fields;
}

std::string key_text(const table_entry& table, const row_fields& row) {
  std::string text = "(";
  for (const std::size_t column : key_columns(table)) {
    if (text.size() > 1) text += ", ";
    text += std::string(table.columns[column].name) + " " +
            (column < row.size() ? shown(row[column]) : std::string("missing"));
  }
  return text + ")";
}

std::string row_difference(const table_entry& table, const row_fields& generated,
                           const row_fields* next_generated, const row_fields& found,
                           const row_fields* next_found, const same_field& same) {
  const auto generated_key = key_values(table, generated);
  const auto found_key = key_values(table, found);
  // The same key, or a key changed in place (the rows after it agree again): a value differs.
  if ((found_key && found_key == generated_key) ||
      (next_found != nullptr && next_generated != nullptr &&
       same_row(*next_found, *next_generated, same))) {
    return column_difference(table, generated, found, same);
  }
  if (next_generated != nullptr && same_row(found, *next_generated, same)) {
    return "row " + key_text(table, generated) + " missing";
  }
  if (next_found != nullptr && same_row(*next_found, generated, same)) {
    return "1 row more than generated " + key_text(table, found);
  }
  if (found_key && generated_key) {
    if (*found_key > *generated_key) {
      return "rows missing from " + key_text(table, generated) + " to before " +
             key_text(table, found);
    }
    return "rows more than generated, from " + key_text(table, found);
  }
  return column_difference(table, generated, found, same);
}

std::string grouped(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && (digits.size() - at) % 3 == 0) text += ',';
    text += digits[at];
  }
  return text;
}

std::string rows_more_than_generated(const table_entry& table, std::uint64_t count,
                                     const row_fields& first) {
  return grouped(count) + (count == 1 ? " row" : " rows") + " more than generated" +
         (count == 1 ? " " : ", the first ") + key_text(table, first);
}

}  // namespace tpccgen
