// How a table reaches its sink. A table is cut into blocks by its key loops; no block spans two
// warehouses. Each block is generated on its own, from an engine seeded by (run seed, table,
// block), by any of the run's worker threads, into a buffer of its own; one writer hands the
// finished blocks to the table's sink strictly in order. About one block per worker is in
// flight, and at most some megabytes of them per table, so memory stays flat however large the
// table and however many the workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "output/sink.h"
#include "run_settings.h"
#include "tables/registry.h"
#include "writer/block_layout.h"
#include "writer/table_blocks.h"

namespace tpccgen {

// Thrown by write_table_part when the table was stopped because another one failed.
class table_cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a part starts with the table's header line: a part of a table that joins the one
// before it has none.
enum class part_header { write, omit };

// Whether a part tells the progress bar its table starts and ends (a table written whole), or
// only advances it (a part of a table whose caller told it).
enum class progress_table { per_part, told_by_caller };

// Writes the rows of warehouses `warehouses` into `sink` by its protocol: the header line
// (empty when omitted), the blocks in order through the sink's encoders, then commit(); on
// the workers of the current task arena. A table without warehouses (item) is written whole,
// whatever the range. Parts of one table may be written side by side
// into sinks of their own; each part's credit coins start at its own place in the one rand()
// sequence (only where rand() is not emulated must parts be written one after another in
// order: see random/credit_coins.h).
// `parts_at_once`: how many parts of the table are being written side by side; they share the
// table's blocks in flight.
// Throws what the sink throws, table_cancelled when cancelled from outside; the sink is then
// not committed.
// Returns the rows written.
std::uint64_t write_table_part(const run_settings& run, const table_entry& table,
                               const block_layout& layout, const warehouse_range& warehouses,
                               part_header header, table_sink& sink,
                               progress_table progress = progress_table::per_part,
                               std::size_t parts_at_once = 1);

// Writes the whole table for the run's warehouses, header first, by the run's rules, into the
// sink that `sinks` opens for it. A table without warehouses is written only by the first
// shard.
void write_whole_table(const run_settings& run, const table_entry& table, sink_factory& sinks);

}  // namespace tpccgen
