// The one list of tables. Each entry gives a table's name (as --tables takes it, and its file's
// before the row format's extension), its seed id, whether it has rows per warehouse, its columns
// (the header line and the bound on a row's bytes both come from them) and its console line.
// How a table is cut into blocks is tables/blocks.h; how its rows are drawn is a rule set's part
// (rules/rule_set.h): a rule set gives a block_layout for every table, so a new table is one
// more entry here plus its layout in each rule set. Constant; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <string_view>

#include "random/value_rules.h"
#include "real_format.h"

namespace tpccgen {

// A column: its name and the most characters a field of it ever holds, under any rule set.
struct column {
  std::string_view name;
  std::size_t max_chars;
};

inline constexpr std::size_t k_integer_chars = 10;  // a 32-bit unsigned integer

constexpr column integer_column(std::string_view name) { return {name, k_integer_chars}; }
constexpr column real_column(std::string_view name) { return {name, k_max_real_chars}; }
constexpr column date_column(std::string_view name) { return {name, k_date_chars}; }
constexpr column text_column(std::string_view name, std::size_t chars) { return {name, chars}; }
constexpr column credit_column(std::string_view name) { return {name, 2}; }

struct table_entry {
  std::string_view name;            // "stock": the --tables name, and its file's name
  std::uint32_t seed_id;            // part of every block's seed; never reused for another table
  bool per_warehouse;               // false: one set of rows for the whole data set, which
                                    // only the first shard writes
  std::span<const column> columns;  // in file order
  const char* done_line;            // printed once the table and those before it are written
  bool reports_path;                // "File saved at: <path>" before the done line

  // The bound on the bytes of one row: every field at its longest, with its separator.
  constexpr std::size_t max_row_bytes() const {
    return std::accumulate(
        columns.begin(), columns.end(), std::size_t{0},
        [](std::size_t bytes, const column& field) { return bytes + field.max_chars + 1; });
  }
};

namespace columns {

inline constexpr column warehouse[] = {
    integer_column("w_id"),        text_column("w_name", 10), text_column("w_street_1", 20),
    text_column("w_street_2", 20), text_column("w_city", 20), text_column("w_state", 2),
    text_column("w_zip", 9),       real_column("w_tax"),      real_column("w_ytd"),
};

inline constexpr column item[] = {
    integer_column("i_id"), integer_column("i_im_id"), text_column("i_name", 24),
    real_column("i_price"), text_column("i_data", 50),
};

inline constexpr column stock[] = {
    integer_column("s_i_id"),       integer_column("s_w_id"),     integer_column("s_quantity"),
    text_column("s_dist_01", 24),   text_column("s_dist_02", 24), text_column("s_dist_03", 24),
    text_column("s_dist_04", 24),   text_column("s_dist_05", 24), text_column("s_dist_06", 24),
    text_column("s_dist_07", 24),   text_column("s_dist_08", 24), text_column("s_dist_09", 24),
    text_column("s_dist_10", 24),   real_column("s_ytd"),         integer_column("s_order_cnt"),
    integer_column("s_remote_cnt"), text_column("s_data", 50),
};

inline constexpr column district[] = {
    integer_column("d_id"),        integer_column("d_w_id"),      text_column("d_name", 10),
    text_column("d_street_1", 20), text_column("d_street_2", 20), text_column("d_city", 20),
    text_column("d_state", 2),     text_column("d_zip", 9),       real_column("d_tax"),
    real_column("d_ytd"),          integer_column("d_next_o_id"),
};

inline constexpr column customer[] = {
    integer_column("c_id"),          integer_column("c_d_id"),         integer_column("c_w_id"),
    text_column("c_first", 16),      text_column("c_middle", 2),       text_column("c_last", 15),
    text_column("c_street_1", 20),   text_column("c_street_2", 20),    text_column("c_city", 20),
    text_column("c_state", 2),       text_column("c_zip", 9),          text_column("c_phone", 16),
    date_column("c_since"),          credit_column("c_credit"),        real_column("c_credit_lim"),
    real_column("c_discount"),       real_column("c_balance"),         real_column("c_ytd_payment"),
    integer_column("c_payment_cnt"), integer_column("c_delivery_cnt"), text_column("c_data", 500),
};

inline constexpr column history[] = {
    integer_column("h_c_id"), integer_column("h_c_d_id"), integer_column("h_c_w_id"),
    integer_column("h_d_id"), integer_column("h_w_id"),   date_column("h_date"),
    real_column("h_amount"),  text_column("h_data", 50),
};

inline constexpr column orders[] = {
    integer_column("o_id"),     integer_column("o_d_id"),      integer_column("o_w_id"),
    integer_column("o_c_id"),   date_column("o_entry_d"),      integer_column("o_carrier_id"),
    integer_column("o_ol_cnt"), integer_column("o_all_local"),
};

inline constexpr column new_orders[] = {
    integer_column("no_o_id"),
    integer_column("no_d_id"),
    integer_column("no_w_id"),
};

inline constexpr column order_line[] = {
    integer_column("ol_o_id"),    integer_column("ol_d_id"),
    integer_column("ol_w_id"),    integer_column("ol_number"),
    integer_column("ol_i_id"),    integer_column("ol_supply_w_id"),
    date_column("ol_delivery_d"), integer_column("ol_quantity"),
    real_column("ol_amount"),     text_column("ol_dist_info", 24),
};

}  // namespace columns

// The tables in the order a run writes them; a run's table selection is indexed the same way.
inline constexpr table_entry k_tables[] = {
    {"warehouse", 1, true, columns::warehouse, "warehoue_ok", true},
    {"item", 2, false, columns::item, nullptr, false},
    {"stock", 3, true, columns::stock, "stock_ok", false},
    {"district", 4, true, columns::district, nullptr, false},
    {"customer", 5, true, columns::customer, nullptr, false},
    {"history", 6, true, columns::history, nullptr, false},
    {"orders", 7, true, columns::orders, nullptr, false},
    {"new_orders", 8, true, columns::new_orders, nullptr, false},
    {"order_line", 9, true, columns::order_line, nullptr, false},
};
inline constexpr std::size_t k_table_count = std::size(k_tables);

constexpr bool names_and_seed_ids_are_distinct() {
  for (std::size_t i = 0; i < k_table_count; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (k_tables[i].name == k_tables[j].name || k_tables[i].seed_id == k_tables[j].seed_id) {
        return false;
      }
    }
  }
  return true;
}
static_assert(names_and_seed_ids_are_distinct(), "every table needs a name and seed id of its own");

// The place of `table` in k_tables. REQUIRES: `table` is one of k_tables.
inline std::size_t table_index(const table_entry& table) {
  return static_cast<std::size_t>(&table - k_tables);
}

// The names of `entries` (each with a `name`) in order, joined by `separator`.
template <typename Entries>
std::string joined_names(const Entries& entries, std::string_view separator) {
  std::string names;
  for (const auto& entry : entries) {
    if (!names.empty()) names += separator;
    names += entry.name;
  }
  return names;
}

// The table named `name`, or null.
const table_entry* find_table(std::string_view name);
// "warehouse, item, ..., order_line": the names in order.
std::string table_names();

}  // namespace tpccgen
