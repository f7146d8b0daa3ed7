#include "rules/basic/tables.h"
#include "rules/key_loops.h"

namespace tpccgen::basic {

namespace {

void write_item_block(const block_key& key, row_cursor& out) {
  item_rows(key, out, [&] {
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 5000)));  // i_im_id
    out.draw_text(20);                                              // i_name
    out.real(uniform_real(10, 1000));                               // i_price
    out.draw_text(30);                                              // i_data
  });
}

void write_stock_block(const block_key& key, row_cursor& out) {
  item_rows(key, out, [&] {
    out.integer(key.warehouse);                                            // s_w_id
    out.integer(static_cast<std::uint32_t>(uniform_int(10, 100)));         // s_quantity
    for (int district = 1; district <= 10; ++district) out.draw_text(24);  // s_dist_01 .. s_dist_10
    out.real(uniform_real(0, 5000));                                       // s_ytd
    out.integer(static_cast<std::uint32_t>(uniform_int(0, 100)));          // s_order_cnt
    out.integer(static_cast<std::uint32_t>(uniform_int(0, 100)));          // s_remote_cnt
    out.draw_text(50);                                                     // s_data
  });
}

}  // namespace

const block_layout item_blocks = layout_of(cuts::item, write_item_block);
const block_layout stock_blocks = layout_of(cuts::stock, write_stock_block);

}  // namespace tpccgen::basic
