// How a block's rows are written: field by field, in the run's row format.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/row_format.h"
#include "random/value_rules.h"
#include "real_format.h"
#include "tables/registry.h"
#include "writer/block_buffer.h"

namespace tpccgen {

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
class row_cursor {
 public:
  // REQUIRES: `capacity` bytes at block.bytes.
  row_cursor(block_buffer& block, [[maybe_unused]] std::size_t capacity,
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

}  // namespace tpccgen
