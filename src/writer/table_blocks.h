// A table part's blocks, generated in parallel in the order they are written, for what
// writes a table (writer/table_writer.h) and what checks one against its file (verify/).
#pragma once

#include <oneapi/tbb/parallel_pipeline.h>

#include <cstddef>
#include <cstdint>

#include "random/credit_coins.h"
#include "run_settings.h"
#include "tables/registry.h"
#include "writer/block_buffer.h"
#include "writer/block_layout.h"
#include "writer/buffer_pool.h"

namespace tpccgen {

// Warehouses first..last, a part of the run's warehouses.
struct warehouse_range {
  int first;
  int last;
};

// The blocks of one table part, generated in parallel for a pipeline that takes them on in
// order: generate() is the pipeline's first two stages (the next block in order, then its rows
// on any worker); the stages after it fill the credit coins in order, do what they will with
// the bytes, and give each buffer back. What writes a table and what checks one against its
// file share it.
class table_blocks {
 public:
  table_blocks(const run_settings& run, const table_entry& table, const block_layout& layout,
               const warehouse_range& warehouses);

  std::uint64_t count() const { return count_; }
  // The bytes of a block at its largest.
  std::size_t capacity() const { return capacity_; }
  // The rows the progress bar expects, by the layout's typical block.
  std::uint64_t expected_rows() const;
  // How many blocks a pipeline may hold in flight when each takes `bytes_per_block` and
  // `parts_at_once` parts of the table are written side by side.
  std::size_t tokens(std::size_t bytes_per_block, std::size_t parts_at_once = 1) const;

  oneapi::tbb::filter<void, block_buffer*> generate();
  // REQUIRES: called on the blocks in order, from one thread at a time.
  void fill_credit_coins(block_buffer& block);
  void give_back(block_buffer* block) { buffers_.give_back(block); }

 private:
  const run_settings& run_;
  const table_entry& table_;
  const block_layout& layout_;
  std::size_t capacity_;
  buffer_pool buffers_;
  credit_coins coins_;
  std::uint64_t count_ = 0;
  std::uint32_t first_warehouse_ = 0;
  std::uint32_t blocks_per_warehouse_ = 1;
  std::uint64_t next_ = 0;
};

}  // namespace tpccgen
