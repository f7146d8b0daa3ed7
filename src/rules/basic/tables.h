// The block layouts of the basic rule set, one per table, each defined beside its table's
// writer in tables/*.cpp, the sizes fixed by the key loops, and how blocks cut the tables.
#pragma once

#include <cstdint>

#include "table_writer.h"

namespace tpccgen {

extern const block_layout basic_warehouse_blocks;
extern const block_layout basic_item_blocks;
extern const block_layout basic_stock_blocks;
extern const block_layout basic_district_blocks;
extern const block_layout basic_customer_blocks;
extern const block_layout basic_history_blocks;
extern const block_layout basic_orders_blocks;
extern const block_layout basic_new_orders_blocks;
extern const block_layout basic_order_line_blocks;

inline constexpr std::uint32_t k_districts_per_warehouse = 10;
inline constexpr std::uint32_t k_customers_per_district = 3000;
inline constexpr std::uint32_t k_orders_per_district = 3000;
inline constexpr std::uint32_t k_first_new_order = 2101;
inline constexpr std::uint32_t k_items = 100000;

// How the large tables are cut into blocks, the same under every rule set: block b of the item
// and stock tables holds items 1000b + 1 .. 1000b + 1000; block b of a warehouse's customers
// holds customers 1000(b mod 3) + 1 .. + 1000 of district b / 3 + 1; block b of its order lines
// holds the lines of orders 500(b mod 6) + 1 .. + 500 of district b / 6 + 1. Each block is seeded
// by its place, so the cut is part of every seed's output and never changes.
inline constexpr std::uint32_t k_items_per_block = 1000;
inline constexpr std::uint32_t k_item_blocks = k_items / k_items_per_block;
inline constexpr std::uint32_t k_customers_per_block = 1000;
inline constexpr std::uint32_t k_customer_blocks_per_district =
    k_customers_per_district / k_customers_per_block;
inline constexpr std::uint32_t k_orders_per_line_block = 500;
inline constexpr std::uint32_t k_line_blocks_per_district =
    k_orders_per_district / k_orders_per_line_block;

}  // namespace tpccgen
