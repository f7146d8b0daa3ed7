// What the rule sets' writers share: a table's block layout from its cut (tables/blocks.h),
// and the key loops of its blocks, each writing the key columns of a row and leaving the rest
// of the row to the rule set. The loops draw nothing themselves, so a rule set's draws stay in
// the order its writer makes them. Plain functions; any thread.
#pragma once

#include <cstdint>

#include "tables/blocks.h"
#include "writer/block_layout.h"

namespace tpccgen {

// A rule set's layout of a table cut as `cut`, its blocks drawn by `write_block`, and
// `coins_per_warehouse` credit coins per warehouse.
constexpr block_layout layout_of(const block_cut& cut,
                                 void (*write_block)(const block_key& key, row_cursor& out),
                                 std::uint64_t coins_per_warehouse = 0) {
  return {.blocks = cut.blocks,
          .typical_block_rows = cut.typical_block_rows,
          .max_block_rows = cut.max_block_rows,
          .coins_per_warehouse = coins_per_warehouse,
          .write_block = write_block};
}

// The district of a block of a table with one block per district.
inline std::uint32_t block_district(const block_key& key) { return key.index + 1; }

// A warehouse's ten districts, a row each: d_id, d_w_id, then `rest()`.
template <typename Rest>
void district_rows(const block_key& key, row_cursor& out, Rest rest) {
  for (std::uint32_t district = 1; district <= k_districts_per_warehouse; ++district) {
    out.integer(district);       // d_id
    out.integer(key.warehouse);  // d_w_id
    rest();
    out.end_row();
  }
}

// Block b of the item or stock table: items 1000b + 1 .. 1000b + 1000, a row each: the item's
// id (i_id, s_i_id), then `rest()`.
template <typename Rest>
void item_rows(const block_key& key, row_cursor& out, Rest rest) {
  const std::uint32_t first = key.index * k_items_per_block + 1;
  for (std::uint32_t item = first; item < first + k_items_per_block; ++item) {
    out.integer(item);  // i_id, s_i_id
    rest();
    out.end_row();
  }
}

// Block b of a warehouse's customers: customers 1000(b mod 3) + 1 .. + 1000 of district
// b / 3 + 1, a row each: c_id, c_d_id, c_w_id, then `rest(customer)`.
template <typename Rest>
void customer_rows(const block_key& key, row_cursor& out, Rest rest) {
  const std::uint32_t district = key.index / k_customer_blocks_per_district + 1;
  const std::uint32_t first =
      key.index % k_customer_blocks_per_district * k_customers_per_block + 1;
  for (std::uint32_t customer = first; customer < first + k_customers_per_block; ++customer) {
    out.integer(customer);       // c_id
    out.integer(district);       // c_d_id
    out.integer(key.warehouse);  // c_w_id
    rest(customer);
    out.end_row();
  }
}

// A district's block of a table with a block per district: rows 1 .. `count`, each starting
// with its number, the district and the warehouse, then `rest(number)`.
template <typename Rest>
void district_block_rows(const block_key& key, row_cursor& out, std::uint32_t count, Rest rest) {
  const std::uint32_t district = block_district(key);
  for (std::uint32_t number = 1; number <= count; ++number) {
    out.integer(number);
    out.integer(district);
    out.integer(key.warehouse);
    rest(number);
    out.end_row();
  }
}

// A district's block of the history: one payment per customer, made in the customer's own
// district, a row each: h_c_id, h_c_d_id, h_c_w_id, h_d_id, h_w_id, then `rest()`.
template <typename Rest>
void history_rows(const block_key& key, row_cursor& out, Rest rest) {
  district_block_rows(key, out, k_customers_per_district, [&](std::uint32_t /*customer*/) {
    out.integer(block_district(key));  // h_d_id
    out.integer(key.warehouse);        // h_w_id
    rest();
  });
}

// A district's block of the orders: orders 1 .. 3000, a row each: o_id, o_d_id, o_w_id, then
// `rest(order)`.
template <typename Rest>
void order_rows(const block_key& key, row_cursor& out, Rest rest) {
  district_block_rows(key, out, k_orders_per_district, rest);
}

// The district of a block of a warehouse's order lines: b / 6 + 1.
inline std::uint32_t line_block_district(const block_key& key) {
  return key.index / k_line_blocks_per_district + 1;
}

// Block b of a warehouse's order lines: the lines of orders 500(b mod 6) + 1 .. + 500 of
// district b / 6 + 1, `lines_of(order)` lines for each order (asked once, before its lines), a
// row each: ol_o_id, ol_d_id, ol_w_id, ol_number, then `rest(order)`.
template <typename Lines, typename Rest>
void order_line_rows(const block_key& key, row_cursor& out, Lines lines_of, Rest rest) {
  const std::uint32_t district = line_block_district(key);
  const std::uint32_t first = key.index % k_line_blocks_per_district * k_orders_per_line_block + 1;
  for (std::uint32_t order = first; order < first + k_orders_per_line_block; ++order) {
    const std::uint32_t lines = lines_of(order);
    for (std::uint32_t line = 1; line <= lines; ++line) {
      out.integer(order);          // ol_o_id
      out.integer(district);       // ol_d_id
      out.integer(key.warehouse);  // ol_w_id
      out.integer(line);           // ol_number
      rest(order);
      out.end_row();
    }
  }
}

}  // namespace tpccgen
