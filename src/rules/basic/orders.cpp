#include "rules/basic/tables.h"
#include "rules/key_loops.h"

namespace tpccgen::basic {

namespace {

void write_orders_block(const block_key& key, row_cursor& out) {
  order_rows(key, out, [&](std::uint32_t /*order*/) {
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 3000)));  // o_c_id
    out.draw_date();                                                // o_entry_d
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 10)));    // o_carrier_id
    out.integer(static_cast<std::uint32_t>(uniform_int(5, 15)));    // o_ol_cnt
    out.integer(1);                                                 // o_all_local
  });
}

// One block per district: the orders from 2101 on.
void write_new_orders_block(const block_key& key, row_cursor& out) {
  const std::uint32_t district = block_district(key);
  for (std::uint32_t order = k_first_new_order; order <= k_orders_per_district; ++order) {
    out.integer(order);          // no_o_id
    out.integer(district);       // no_d_id
    out.integer(key.warehouse);  // no_w_id
    out.end_row();
  }
}

// Each order draws its own line count, independent of its o_ol_cnt.
void write_order_line_block(const block_key& key, row_cursor& out) {
  order_line_rows(
      key, out,
      [](std::uint32_t /*order*/) {
        return static_cast<std::uint32_t>(uniform_int(5, k_max_lines_per_order));
      },
      [&](std::uint32_t /*order*/) {
        out.integer(static_cast<std::uint32_t>(uniform_int(1, 100000)));  // ol_i_id
        out.integer(key.warehouse);                                       // ol_supply_w_id
        out.draw_date();                                                  // ol_delivery_d
        out.integer(static_cast<std::uint32_t>(uniform_int(1, 10)));      // ol_quantity
        out.real(uniform_real(0, 100));                                   // ol_amount
        out.draw_text(24);                                                // ol_dist_info
      });
}

}  // namespace

const block_layout orders_blocks = layout_of(cuts::orders, write_orders_block);
const block_layout new_orders_blocks = layout_of(cuts::new_orders, write_new_orders_block);
const block_layout order_line_blocks = layout_of(cuts::order_line, write_order_line_block);

}  // namespace tpccgen::basic
