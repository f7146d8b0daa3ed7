#include "rules/basic/tables.h"
#include "table_writer.h"

namespace tpccgen {

namespace {

// Block b holds items 1000b + 1 .. 1000b + 1000.
std::uint32_t first_item_of(const block_key& key) { return key.index * k_items_per_block + 1; }

void write_item_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t first = first_item_of(key);
  for (std::uint32_t item = first; item < first + k_items_per_block; ++item) {
    out.integer(item);                                              // i_id
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 5000)));  // i_im_id
    out.draw_text(20);                                              // i_name
    out.real(uniform_real(10, 1000));                               // i_price
    out.draw_text(30);                                              // i_data
    out.end_row();
  }
}

void write_stock_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t first = first_item_of(key);
  for (std::uint32_t item = first; item < first + k_items_per_block; ++item) {
    out.integer(item);                                                     // s_i_id
    out.integer(key.warehouse);                                            // s_w_id
    out.integer(static_cast<std::uint32_t>(uniform_int(10, 100)));         // s_quantity
    for (int district = 1; district <= 10; ++district) out.draw_text(24);  // s_dist_01 .. s_dist_10
    out.real(uniform_real(0, 5000));                                       // s_ytd
    out.integer(static_cast<std::uint32_t>(uniform_int(0, 100)));          // s_order_cnt
    out.integer(static_cast<std::uint32_t>(uniform_int(0, 100)));          // s_remote_cnt
    out.draw_text(50);                                                     // s_data
    out.end_row();
  }
}

}  // namespace

const block_layout basic_item_blocks{
    .blocks = k_item_blocks,
    .typical_block_rows = k_items_per_block,
    .max_block_rows = k_items_per_block,
    .coins_per_warehouse = 0,
    .write_block = write_item_block,
};

const block_layout basic_stock_blocks{
    .blocks = k_item_blocks,
    .typical_block_rows = k_items_per_block,
    .max_block_rows = k_items_per_block,
    .coins_per_warehouse = 0,
    .write_block = write_stock_block,
};

}  // namespace tpccgen
