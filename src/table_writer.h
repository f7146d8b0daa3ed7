// How a table reaches its sink. A table is cut into blocks by its key loops; no block spans two
// warehouses. Each block is generated on its own, from an engine seeded by (run seed, table,
// block), by any of the run's worker threads, into a buffer of its own; one writer hands the
// finished blocks to the table's sink strictly in order. About one block per worker is in
// flight, so memory stays flat however large the table.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/sink.h"
#include "random/value_rules.h"
#include "real_format.h"
#include "run_settings.h"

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
};

// The longest text of any field but a random string, with its separator: a date is the
// longest (19), then a real (13) and an integer (10).
inline constexpr std::size_t k_max_field_bytes = k_date_chars + 1;

// Appends one block's rows in the table's CSV dialect: fields in column order separated by
// single commas, no quoting, each row ended by a line feed.
class csv_cursor {
 public:
  explicit csv_cursor(block_buffer& block) : block_(block), at_(block.bytes.get()) {}

  void integer(std::uint32_t value) {
    separate(std::to_chars(at_, at_ + k_max_field_bytes, value).ptr);
  }
  void real(double value) { separate(put_real(at_, value)); }
  // A random string of `length` characters, a random date: each drawn from `gen`.
  void draw_text(std::size_t length) { separate(put_random_string(at_, length)); }
  void draw_date() { separate(put_random_date(at_)); }
  // Two bytes that the file writer fills with "GC" or "BC".
  void credit_coin_slot() {
    block_.coin_slots.push_back(static_cast<std::uint32_t>(at_ - block_.bytes.get()));
    separate(at_ + 2);
  }
  void end_row() {
    at_[-1] = '\n';
    ++rows_;
  }
  // Records how much of the buffer the block filled.
  void close() {
    block_.size = static_cast<std::size_t>(at_ - block_.bytes.get());
    block_.rows = rows_;
  }

 private:
  void separate(char* end) {
    at_ = end;
    *at_++ = ',';
  }

  block_buffer& block_;
  char* at_;
  std::uint64_t rows_ = 0;
};

struct table_layout {
  std::uint32_t id;                  // part of every block's seed; never reused for another table
  const char* file_name;             // "stock.csv"
  const char* header;                // the column names, comma-separated, no line feed
  bool per_warehouse;                // false: one set of blocks for the whole data set
  std::uint32_t blocks;              // per warehouse when per_warehouse, else in all
  std::uint32_t typical_block_rows;  // for the progress estimate
  std::uint32_t max_block_rows;
  std::size_t max_row_bytes;
  // Credit coins per warehouse, in the one rand() sequence of the whole data set; a part's coins
  // start after those of the warehouses before its first.
  std::uint64_t coins_per_warehouse = 0;
  void (*write_block)(const block_key& key, csv_cursor& out);
};

// The bound on a row of `fields` fields whose random strings hold `string_chars` in all.
constexpr std::size_t row_bytes_bound(std::size_t fields, std::size_t string_chars) {
  return fields * k_max_field_bytes + string_chars;
}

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

enum class header_line { write, omit };

// Writes the rows of warehouses `warehouses` into `sink`, the header line first when asked,
// then commits it, using the workers of the current task arena. A table without warehouses
// (item) is written whole, whatever the range. Parts of one table may be written side by side
// into sinks of their own; each part's credit coins start at its own place in the one rand()
// sequence (only where rand() is not emulated must parts be written one after another in
// order: see random/credit_coins.h).
// Throws what the sink throws, table_cancelled when cancelled from outside; the sink is then
// not committed.
void write_table_part(const run_settings& run, const table_layout& table,
                      const warehouse_range& warehouses, header_line header, table_sink& sink);

// Writes the whole table for the run's warehouses, header first, into the sink that
// run.sinks opens for it.
void write_table(const run_settings& run, const table_layout& table);

}  // namespace tpccgen
