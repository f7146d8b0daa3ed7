#include "writer/table_writer.h"

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "progress.h"
#include "random/credit_coins.h"
#include "rules/rule_set.h"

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

void cursor_fault(const table_entry& table, std::size_t field, const char* what) {
  const std::string_view column =
      field < table.columns.size() ? table.columns[field].name : std::string_view("(none)");
  std::fprintf(stderr, "tpccgen: internal error: table %.*s, column %zu (%.*s): %s\n",
               static_cast<int>(table.name.size()), table.name.data(), field + 1,
               static_cast<int>(column.size()), column.data(), what);
  std::abort();
}

buffer_pool::buffer_pool(std::size_t capacity) : capacity_(capacity) {}

block_buffer* buffer_pool::take() {
  const std::lock_guard lock(mutex_);
  if (free_.empty()) {
    owned_.push_back(std::make_unique<block_buffer>());
    owned_.back()->bytes.reset(new char[capacity_]);
    return owned_.back().get();
  }
  block_buffer* buffer = free_.back();
  free_.pop_back();
  return buffer;
}

void buffer_pool::give_back(block_buffer* buffer) {
  buffer->coin_slots.clear();
  const std::lock_guard lock(mutex_);
  free_.push_back(buffer);
}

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
               csv_cursor out(*block, capacity_, table_, *run_.format);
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

std::uint64_t write_table_part(const run_settings& run, const table_entry& table,
                               const block_layout& layout, const warehouse_range& warehouses,
                               header_line header, table_sink& sink, progress_table progress,
                               std::size_t parts_at_once) {
  const encoder_chain& encoders = sink.encoders();
  sink.write_header(header == header_line::write
                        ? encoders.encode_header(run.format->header_line(table))
                        : std::string());

  const std::string file_name = run.format->file_name(table);
  table_blocks blocks(run, table, layout, warehouses);
  const std::uint64_t expected_rows = blocks.expected_rows();
  const bool tells_progress = progress == progress_table::per_part;
  if (run.progress != nullptr && tells_progress) {
    run.progress->start_table(file_name, expected_rows);
  }
  std::uint64_t written_blocks = 0;
  std::uint64_t written_rows = 0;
  // Each encoder's output is a buffer per block, about as large as the block, and a chain
  // works in two of them at most.
  const std::size_t tokens = blocks.tokens(
      (1 + std::min<std::size_t>(encoders.size(), 2)) * blocks.capacity(), parts_at_once);

  const auto finish = [&](block_buffer* block) {
    ++written_blocks;
    written_rows += block->rows;
    if (run.progress != nullptr) run.progress->advance(block->rows, block->size);
    blocks.give_back(block);
  };

  if (encoders.empty()) {
    oneapi::tbb::parallel_pipeline(
        tokens, blocks.generate() &
                    oneapi::tbb::make_filter<block_buffer*, void>(
                        oneapi::tbb::filter_mode::serial_in_order, [&](block_buffer* block) {
                          blocks.fill_credit_coins(*block);
                          sink.write(block->bytes.get(), block->size);
                          finish(block);
                        }));
  } else {
    // The coins go in, in file order, before the block is encoded in parallel.
    oneapi::tbb::parallel_pipeline(
        tokens, blocks.generate() &
                    oneapi::tbb::make_filter<block_buffer*, block_buffer*>(
                        oneapi::tbb::filter_mode::serial_in_order,
                        [&](block_buffer* block) {
                          blocks.fill_credit_coins(*block);
                          return block;
                        }) &
                    oneapi::tbb::make_filter<block_buffer*, block_buffer*>(
                        oneapi::tbb::filter_mode::parallel,
                        [&](block_buffer* block) {
                          block->encoded =
                              encoders.encode(block->bytes.get(), block->size, block->encoding);
                          return block;
                        }) &
                    oneapi::tbb::make_filter<block_buffer*, void>(
                        oneapi::tbb::filter_mode::serial_in_order, [&](block_buffer* block) {
                          sink.write(block->encoded.data(), block->encoded.size());
                          finish(block);
                        }));
  }

  // A pipeline cancelled from outside (another table failed) returns early: never let a
  // partial table take the place of the old one.
  if (written_blocks != blocks.count()) {
    throw table_cancelled(file_name + ": cancelled");
  }
  sink.commit();
  if (run.progress != nullptr && tells_progress) {
    run.progress->finish_table(file_name, expected_rows, written_rows);
  }
  return written_rows;
}

void write_table(const run_settings& run, const table_entry& table, sink_factory& sinks) {
  if (!table.per_warehouse && !run.writes_first_shard()) return;
  const std::unique_ptr<table_sink> sink = sinks.open(table);
  write_table_part(run, table, run.rules->layout_of(table),
                   {run.first_warehouse, run.last_warehouse}, header_line::write, *sink);
}

}  // namespace tpccgen
