// How a table reaches its sink. A table is cut into blocks by its key loops; no block spans two
// warehouses. Each block is generated on its own, from an engine seeded by (run seed, table,
// block), by any of the run's worker threads, into a buffer of its own; one writer hands the
// finished blocks to the table's sink strictly in order. About one block per worker is in
// flight, and at most some megabytes of them per table, so memory stays flat however large the
// table and however many the workers.
#pragma once

#include <oneapi/tbb/parallel_pipeline.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "output/row_format.h"
#include "output/sink.h"
#include "random/credit_coins.h"
#include "random/value_rules.h"
#include "real_format.h"
#include "run_settings.h"
#include "tables/registry.h"

namespace tpccgen {

// Which block of a table: the warehouse (0 for the item table, which has none) and the
// block's place within the warehouse, or within the table when it has no warehouse.
struct block_key {
  std::uint32_t warehouse;
  std::uint32_t index;
};

// One block's CSV text, and where in it the credit coins go: they come from the one rand()
// sequence of the whole run, so the writer fills them in, in file order.
struct block_buffer {
  block_key key{};

  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::uint64_t rows = 0;
  std::vector<std::uint32_t> coin_slots;
  encoding_buffers encoding;  // where the sink's encoders work, when it has any
  std::string_view encoded;   // what they made of the bytes
};

// Debug and sanitizer builds check every field a table writer appends against its column:
// no more fields in a row than columns, none longer than its column allows, and room left in
// the block for the field at its longest. A failed check is a fault of the program: it says
// which table and column, and aborts.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TPCCGEN_CHECKED_CURSOR 1
#else
#define TPCCGEN_CHECKED_CURSOR 0
#endif

[[noreturn]] void cursor_fault(const table_entry& table, std::size_t field, const char* what);

// Appends one block's rows in the run's row format: fields in column order, each followed by
// the format's separator, no quoting, the last one's replaced by a line feed.
class csv_cursor {
 public:
  // REQUIRES: `capacity` bytes at block.bytes.
  csv_cursor(block_buffer& block, [[maybe_unused]] std::size_t capacity,
             [[maybe_unused]] const table_entry& table, const row_format& format)
      : block_(block),
        at_(block.bytes.get()),
        separator_(format.separator)
#if TPCCGEN_CHECKED_CURSOR
        ,
        end_(at_ + capacity),
        table_(table)
#endif
  {
  }

  void integer(std::uint32_t value) {
    begin_field();
    separate(std::to_chars(at_, at_ + k_integer_chars, value).ptr);
  }
  void real(double value) {
    begin_field();
    separate(put_real(at_, value));
  }
  // A random string of `length` characters, a random date: each drawn from `gen`.
  void draw_text(std::size_t length) {
    begin_field();
    separate(put_random_string(at_, length));
  }
  void draw_date() {
    begin_field();
    separate(put_random_date(at_));
  }
  // A field that `put(at)` writes, returning the end of what it wrote.
  template <typename Put>
  void field(Put put) {
    begin_field();
    separate(put(at_));
  }
  // A fixed text; an empty field (a NULL).
  void literal(std::string_view text) {
    begin_field();
    std::memcpy(at_, text.data(), text.size());
    separate(at_ + text.size());
  }
  void empty() {
    begin_field();
    separate(at_);
  }
  // Two bytes that the file writer fills with "GC" or "BC".
  void credit_coin_slot() {
    begin_field();
    block_.coin_slots.push_back(static_cast<std::uint32_t>(at_ - block_.bytes.get()));
    separate(at_ + 2);
  }
  void end_row() {
#if TPCCGEN_CHECKED_CURSOR
    if (field_ != table_.columns.size()) cursor_fault(table_, field_, "row ended early");
    field_ = 0;
#endif
    at_[-1] = '\n';
    ++rows_;
  }
  // Records how much of the buffer the block filled.
  void close() {
    block_.size = static_cast<std::size_t>(at_ - block_.bytes.get());
    block_.rows = rows_;
  }

 private:
  void begin_field() {
#if TPCCGEN_CHECKED_CURSOR
    if (field_ == table_.columns.size()) cursor_fault(table_, field_, "more fields than columns");
    if (table_.columns[field_].max_chars + 1 > static_cast<std::size_t>(end_ - at_)) {
      cursor_fault(table_, field_, "no room left in the block");
    }
#endif
  }
  void separate(char* end) {
#if TPCCGEN_CHECKED_CURSOR
    if (static_cast<std::size_t>(end - at_) > table_.columns[field_].max_chars) {
      cursor_fault(table_, field_, "field longer than its column allows");
    }
    ++field_;
#endif
    at_ = end;
    *at_++ = separator_;
  }

  block_buffer& block_;
  char* at_;
  char separator_;
  std::uint64_t rows_ = 0;
#if TPCCGEN_CHECKED_CURSOR
  char* end_;
  const table_entry& table_;
  std::size_t field_ = 0;
#endif
};

// How a rule set cuts a table into blocks and draws each block's rows.
struct block_layout {
  std::uint32_t blocks;              // per warehouse, or in all for a table without warehouses
  std::uint32_t typical_block_rows;  // for the progress estimate
  std::uint32_t max_block_rows;
  // Credit coins per warehouse, in the one rand() sequence of the whole data set; a part's coins
  // start after those of the warehouses before its first.
  std::uint64_t coins_per_warehouse;
  void (*write_block)(const block_key& key, csv_cursor& out);
};

// Thrown by write_table when the table was stopped because another one failed.
class table_cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Warehouses first..last, a part of the run's warehouses.
struct warehouse_range {
  int first;
  int last;
};

// Whether a part starts with the table's header line: a part of a table that joins the one
// before it has none.
enum class header_line { write, omit };

// Whether a part tells the progress bar its table starts and ends (a table written whole), or
// only advances it (a part of a table whose caller told it).
enum class progress_table { per_part, told_by_caller };

// Buffers for the blocks in flight, reused from block to block so that their pages are
// touched once per table rather than once per block. Thread-safe.
class buffer_pool {
 public:
  explicit buffer_pool(std::size_t capacity);

  block_buffer* take();
  void give_back(block_buffer* buffer);

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<block_buffer>> owned_;
  std::vector<block_buffer*> free_;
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
                               header_line header, table_sink& sink,
                               progress_table progress = progress_table::per_part,
                               std::size_t parts_at_once = 1);

// Writes the whole table for the run's warehouses, header first, by the run's rules, into the
// sink that `sinks` opens for it. A table without warehouses is written only by the first
// shard.
void write_table(const run_settings& run, const table_entry& table, sink_factory& sinks);

}  // namespace tpccgen
