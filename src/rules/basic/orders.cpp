#include "rules/basic/tables.h"
#include "table_writer.h"

namespace tpccgen {

namespace {

// Orders and new orders: one block per district.
void write_orders_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t district = key.index + 1;
  for (std::uint32_t order = 1; order <= k_orders_per_district; ++order) {
    out.integer(order);                                             // o_id
    out.integer(district);                                          // o_d_id
    out.integer(key.warehouse);                                     // o_w_id
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 3000)));  // o_c_id
    out.draw_date();                                                // o_entry_d
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 10)));    // o_carrier_id
    out.integer(static_cast<std::uint32_t>(uniform_int(5, 15)));    // o_ol_cnt
    out.integer(1);                                                 // o_all_local
    out.end_row();
  }
}

void write_new_orders_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t district = key.index + 1;
  for (std::uint32_t order = k_first_new_order; order <= k_orders_per_district; ++order) {
    out.integer(order);          // no_o_id
    out.integer(district);       // no_d_id
    out.integer(key.warehouse);  // no_w_id
    out.end_row();
  }
}

constexpr std::uint32_t k_max_lines_per_order = 15;

// Block b of a warehouse holds the lines of orders 500(b mod 6) + 1 .. + 500 of district
// b / 6 + 1. Each order draws its own line count, independent of its o_ol_cnt.
void write_order_line_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t district = key.index / k_line_blocks_per_district + 1;
  const std::uint32_t first = key.index % k_line_blocks_per_district * k_orders_per_line_block + 1;
  for (std::uint32_t order = first; order < first + k_orders_per_line_block; ++order) {
    const auto lines = static_cast<std::uint32_t>(uniform_int(5, k_max_lines_per_order));
    for (std::uint32_t line = 1; line <= lines; ++line) {
      out.integer(order);                                               // ol_o_id
      out.integer(district);                                            // ol_d_id
      out.integer(key.warehouse);                                       // ol_w_id
      out.integer(line);                                                // ol_number
      out.integer(static_cast<std::uint32_t>(uniform_int(1, 100000)));  // ol_i_id
      out.integer(key.warehouse);                                       // ol_supply_w_id
      out.draw_date();                                                  // ol_delivery_d
      out.integer(static_cast<std::uint32_t>(uniform_int(1, 10)));      // ol_quantity
      out.real(uniform_real(0, 100));                                   // ol_amount
      out.draw_text(24);                                                // ol_dist_info
      out.end_row();
    }
  }
}

}  // namespace

const block_layout basic_orders_blocks{
    .blocks = k_districts_per_warehouse,
    .typical_block_rows = k_orders_per_district,
    .max_block_rows = k_orders_per_district,
    .coins_per_warehouse = 0,
    .write_block = write_orders_block,
};

const block_layout basic_new_orders_blocks{
    .blocks = k_districts_per_warehouse,
    .typical_block_rows = k_orders_per_district - k_first_new_order + 1,
    .max_block_rows = k_orders_per_district - k_first_new_order + 1,
    .coins_per_warehouse = 0,
    .write_block = write_new_orders_block,
};

const block_layout basic_order_line_blocks{
    .blocks = k_districts_per_warehouse * k_line_blocks_per_district,
    .typical_block_rows = k_orders_per_line_block * 10,
    .max_block_rows = k_orders_per_line_block * k_max_lines_per_order,
    .coins_per_warehouse = 0,
    .write_block = write_order_line_block,
};

}  // namespace tpccgen
