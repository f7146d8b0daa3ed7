// The block layouts of the basic rule set, one per table, each defined beside its table's
// writer in tables/*.cpp, and the sizes fixed by the key loops.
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

}  // namespace tpccgen
