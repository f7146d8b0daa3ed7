// The block layouts of the basic rule set, one per table, each defined beside its table's
// writer in rules/basic/*.cpp. Constants.
#pragma once

#include "writer/block_layout.h"

namespace tpccgen::basic {

extern const block_layout warehouse_blocks;
extern const block_layout item_blocks;
extern const block_layout stock_blocks;
extern const block_layout district_blocks;
extern const block_layout customer_blocks;
extern const block_layout history_blocks;
extern const block_layout orders_blocks;
extern const block_layout new_orders_blocks;
extern const block_layout order_line_blocks;

}  // namespace tpccgen::basic
