// The block layouts of the benchmark's own population rules (`--rules tpcc`): the same files,
// headers, column order, rows and blocks as the basic rules, with the benchmark's values. The
// new-order list is the basic rules' own: it has no random values.
//
// Orders and order lines agree although each table is written on its own, block by block: an
// order's line count comes from order_line_counts (the run seed, the warehouse and the
// district), which both read; whether an order is delivered follows from its number alone
// (orders below 2101 are, the others are new orders).
//
// The blocks read the population that start_run fixes before any table is written, and only
// read it afterwards, from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "writer/block_layout.h"

namespace tpccgen::tpcc {

// Fixes the population of a run with `seed` whose dates are all `load_time` (local time):
// the NURand constant of c_last, derived from the seed, and the load time's text. Returns the
// console line that names the constant, "c_last NURand C: N".
std::string start_run(std::uint64_t seed, std::time_t load_time);

extern const block_layout warehouse_blocks;
extern const block_layout district_blocks;
extern const block_layout item_blocks;
extern const block_layout stock_blocks;
extern const block_layout customer_blocks;
extern const block_layout history_blocks;
extern const block_layout orders_blocks;
extern const block_layout order_line_blocks;

}  // namespace tpccgen::tpcc
