// What a rule set gives for each table (rules/rule_set.h): how its blocks are cut and how each
// block's rows are drawn. A constant.
#pragma once

#include <cstdint>

#include "writer/block_buffer.h"
#include "writer/row_cursor.h"

namespace tpccgen {

// How a rule set cuts a table into blocks and draws each block's rows.
struct block_layout {
  std::uint32_t blocks;              // per warehouse, or in all for a table without warehouses
  std::uint32_t typical_block_rows;  // for the progress estimate
  std::uint32_t max_block_rows;
  // Credit coins per warehouse, in the one rand() sequence of the whole data set; a part's coins
  // start after those of the warehouses before its first.
  std::uint64_t coins_per_warehouse;
  void (*write_block)(const block_key& key, row_cursor& out);
};

}  // namespace tpccgen
