/*
 * Drives a table, or one part of it, through a pipeline into its sink: header, blocks in order,
 * then commit. table_blocks supplies the generated blocks; the stages here fill the coins serially
 * in file order, encode in parallel if the sink has encoders, write in order and return the
 * buffer. write_whole_table opens the sink and runs a single part over the run's warehouses.
 */
#include "writer/table_writer.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <memory>
#include <string>

#include "progress.h"
#include "rules/rule_set.h"

namespace tpccgen {

std::uint64_t write_table_part(const run_settings& run, const table_entry& table,
                               const block_layout& layout, const warehouse_range& warehouses,
                               part_header header, table_sink& sink, progress_table progress,
                               std::size_t parts_at_once) {
  const encoder_chain& encoders = sink.encoders();
  sink.write_header(header == part_header::write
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

  // Shared by the last stage of both pipelines. That stage is serial, so the plain counters need
  // no lock. The block's counts are read before give_back(), after which another block may reuse
  // the buffer.
  const auto finish = [&](block_buffer* block) {
    ++written_blocks;
    written_rows += block->rows;
    // Rows and size are those of the plain block, so progress counts unencoded bytes even when the
    // sink receives encoded ones.
    if (run.progress != nullptr) run.progress->advance(block->rows, block->size);
    blocks.give_back(block);
  };

  // Without encoders a single serial stage can both fill the coins and write, since the two steps
  // need the same order.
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
                          // The encoders work in the block's own buffers, so several blocks can be
                          // encoded at once; the serial stage after this one puts them back in
                          // order.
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

void write_whole_table(const run_settings& run, const table_entry& table, sink_factory& sinks) {
  // Tested before open(), so a shard that skips the table does not open a sink for it.
  if (!table.per_warehouse && !run.writes_first_shard()) return;
  const std::unique_ptr<table_sink> sink = sinks.open(table);
  write_table_part(run, table, run.rules->layout_of(table),
                   {run.first_warehouse, run.last_warehouse}, part_header::write, *sink);
}

}  // namespace tpccgen
