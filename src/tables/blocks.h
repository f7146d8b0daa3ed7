// How the nine tables are cut into blocks, the same under every rule set: the sizes the key
// loops fix, and each table's blocks per warehouse (in all, for the item table) with the rows
// one holds. Block b of the item and stock tables holds items 1000b + 1 .. 1000b + 1000; block b
// of a warehouse's customers holds customers 1000(b mod 3) + 1 .. + 1000 of district b / 3 + 1;
// block b of its order lines holds the lines of orders 500(b mod 6) + 1 .. + 500 of district
// b / 6 + 1; the history, orders and new orders have a block per district, warehouse and
// district one per warehouse. Each block is seeded by its place, so the cut is part of every
// seed's output and never changes. Constants.
#pragma once

#include <cstdint>

namespace tpccgen {

inline constexpr std::uint32_t k_districts_per_warehouse = 10;
inline constexpr std::uint32_t k_customers_per_district = 3000;
inline constexpr std::uint32_t k_orders_per_district = 3000;
inline constexpr std::uint32_t k_first_new_order = 2101;
inline constexpr std::uint32_t k_items = 100000;
inline constexpr std::uint32_t k_max_lines_per_order = 15;  // under every rule set

inline constexpr std::uint32_t k_items_per_block = 1000;
inline constexpr std::uint32_t k_item_blocks = k_items / k_items_per_block;
inline constexpr std::uint32_t k_customers_per_block = 1000;
inline constexpr std::uint32_t k_customer_blocks_per_district =
    k_customers_per_district / k_customers_per_block;
inline constexpr std::uint32_t k_orders_per_line_block = 500;
inline constexpr std::uint32_t k_line_blocks_per_district =
    k_orders_per_district / k_orders_per_line_block;

// A table's blocks: how many, and how many rows one holds.
struct block_cut {
  std::uint32_t blocks;              // per warehouse, or in all for a table without warehouses
  std::uint32_t typical_block_rows;  // for the progress estimate
  std::uint32_t max_block_rows;
};

namespace cuts {

inline constexpr block_cut warehouse = {1, 1, 1};
inline constexpr block_cut district = {1, k_districts_per_warehouse, k_districts_per_warehouse};
inline constexpr block_cut item = {k_item_blocks, k_items_per_block, k_items_per_block};
inline constexpr block_cut stock = item;
inline constexpr block_cut customer = {k_districts_per_warehouse * k_customer_blocks_per_district,
                                       k_customers_per_block, k_customers_per_block};
inline constexpr block_cut history = {k_districts_per_warehouse, k_customers_per_district,
                                      k_customers_per_district};
inline constexpr block_cut orders = {k_districts_per_warehouse, k_orders_per_district,
                                     k_orders_per_district};
inline constexpr block_cut new_orders = {k_districts_per_warehouse,
                                         k_orders_per_district - k_first_new_order + 1,
                                         k_orders_per_district - k_first_new_order + 1};
// Ten lines per order on average.
inline constexpr block_cut order_line = {k_districts_per_warehouse * k_line_blocks_per_district,
                                         k_orders_per_line_block * 10,
                                         k_orders_per_line_block * k_max_lines_per_order};

}  // namespace cuts

}  // namespace tpccgen
