#include "table_writer.h"
#include "tables/tables.h"

namespace tpccgen {

namespace {

constexpr std::uint32_t k_items_per_block = 1000;
constexpr std::uint32_t k_item_blocks = k_items / k_items_per_block;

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

constexpr table_layout k_item_table{
    .id = 2,
    .file_name = "item.csv",
    .header = "i_id,i_im_id,i_name,i_price,i_data",
    .per_warehouse = false,
    .blocks = k_item_blocks,
    .typical_block_rows = k_items_per_block,
    .max_block_rows = k_items_per_block,
    .max_row_bytes = row_bytes_bound(5, 50),
    .write_block = write_item_block,
};

constexpr table_layout k_stock_table{
    .id = 3,
    .file_name = "stock.csv",
    .header =
        "s_i_id,s_w_id,s_quantity,s_dist_01,s_dist_02,s_dist_03,s_dist_04,s_dist_05,"
        "s_dist_06,s_dist_07,s_dist_08,s_dist_09,s_dist_10,s_ytd,s_order_cnt,"
        "s_remote_cnt,s_data",
    .per_warehouse = true,
    .blocks = k_item_blocks,
    .typical_block_rows = k_items_per_block,
    .max_block_rows = k_items_per_block,
    .max_row_bytes = row_bytes_bound(17, 290),
    .write_block = write_stock_block,
};

}  // namespace

void generate_item(const run_settings& run) {
  if (run.writes_first_shard()) write_table(run, k_item_table);
}

void generate_stock(const run_settings& run) { write_table(run, k_stock_table); }

}  // namespace tpccgen
