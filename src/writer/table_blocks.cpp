#include "writer/table_blocks.h"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstring>

#include "writer/row_cursor.h"

namespace tpccgen {

namespace {

struct block_range {
  std::uint64_t count;
  std::uint32_t first_warehouse;
  std::uint32_t blocks_per_warehouse;

  block_key operator[](std::uint64_t position) const {
    return {first_warehouse + static_cast<std::uint32_t>(position / blocks_per_warehouse),
            static_cast<std::uint32_t>(position % blocks_per_warehouse)};
  }
};

block_range blocks_of(const table_entry& table, const block_layout& layout,
                      const warehouse_range& warehouses) {
  if (!table.per_warehouse) return {layout.blocks, 0, layout.blocks};
  const auto count = static_cast<std::uint64_t>(warehouses.last) -
                     static_cast<std::uint64_t>(warehouses.first) + 1;
  return {count * layout.blocks, static_cast<std::uint32_t>(warehouses.first), layout.blocks};
}

// How many blocks of a table may be in flight. Tables are written side by side: one block per
// worker and table keeps every worker busy while a writer waits on the kernel. The count is
// also bounded by a byte budget per table, so that memory does not grow with the job count
// (finished blocks wait, in their buffers, for the ones before them): at 15 jobs only the
// largest blocks (order lines) meet the bound, and many tens of workers still find work in the
// other tables and the other blocks of this one. Parts of a table written side by side share
// its count.
std::size_t blocks_in_flight(std::size_t block_bytes, std::size_t parts_at_once) {
  constexpr std::size_t k_table_budget_bytes = std::size_t{12} << 20;
  constexpr std::size_t k_fewest = 4;
  const auto workers = static_cast<std::size_t>(oneapi::tbb::this_task_arena::max_concurrency());
  const std::size_t table_blocks =
      std::min(workers + 1, std::max(k_fewest, k_table_budget_bytes / block_bytes));
  return std::max(std::min(k_fewest, table_blocks), table_blocks / parts_at_once);
}

}  // namespace

table_blocks::table_blocks(const run_settings& run, const table_entry& table,
                           const block_layout& layout, const warehouse_range& warehouses)
    : run_(run),
      table_(table),
      layout_(layout),
      capacity_(layout.max_block_rows * table.max_row_bytes()),
      buffers_(capacity_),
      coins_(layout.coins_per_warehouse * static_cast<std::uint64_t>(warehouses.first - 1)) {
  const block_range range = blocks_of(table, layout, warehouses);
  count_ = range.count;
  first_warehouse_ = range.first_warehouse;
  blocks_per_warehouse_ = range.blocks_per_warehouse;
}

std::uint64_t table_blocks::expected_rows() const { return count_ * layout_.typical_block_rows; }

std::size_t table_blocks::tokens(std::size_t bytes_per_block, std::size_t parts_at_once) const {
  return blocks_in_flight(bytes_per_block, parts_at_once);
}

oneapi::tbb::filter<void, block_buffer*> table_blocks::generate() {
  return oneapi::tbb::make_filter<void, block_buffer*>(
             oneapi::tbb::filter_mode::serial_in_order,
             [this](oneapi::tbb::flow_control& control) -> block_buffer* {
               if (next_ == count_) {
                 control.stop();
                 return nullptr;
               }
               block_buffer* block = buffers_.take();
               const block_range range{count_, first_warehouse_, blocks_per_warehouse_};
               block->key = range[next_++];
               return block;
             }) &
         oneapi::tbb::make_filter<block_buffer*, block_buffer*>(
             oneapi::tbb::filter_mode::parallel, [this](block_buffer* block) {
               seed_block(run_.seed, table_.seed_id, block->key.warehouse, block->key.index);
               row_cursor out(*block, capacity_, table_, *run_.format);
               layout_.write_block(block->key, out);
               out.close();
               return block;
             });
}

void table_blocks::fill_credit_coins(block_buffer& block) {
  for (const std::uint32_t slot : block.coin_slots) {
    std::memcpy(block.bytes.get() + slot, coins_.next(), 2);
  }
}

}  // namespace tpccgen
