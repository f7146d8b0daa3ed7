// Blocks of CSV rows as typed values, for an embedded database that binds each field of a
// prepared INSERT: the text is parsed on the generator's threads, so that the database's one
// writer only binds and steps. The encoder knows which columns hold whole numbers; a field is
// a NULL when empty (as COPY reads it), a 64-bit integer in a whole-number column when it is
// one, and text otherwise (a STRICT table then refuses it, naming the column). A row with the
// wrong number of fields is kept as its field count, so that the writer reports it in order.
//
// The encoder is a sink's row encoder, the first of its chain (output/sink.h). It is constant
// once made: any thread, several at once. A typed_rows_reader reads one encoded block on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/sink.h"

namespace tpccgen {

class typed_row_encoder final : public block_encoder {
 public:
  // `integer_columns[i]`: column i holds whole numbers. `separator` ends each field but the
  // last of a row; a line feed ends the row.
  typed_row_encoder(std::vector<bool> integer_columns, char separator);

  std::size_t columns() const { return integer_columns_.size(); }

  // Encodes `size` bytes of whole rows into `out`, grown as needed; returns the bytes made.
  std::size_t encode(const char* data, std::size_t size, std::vector<char>& out) const override;
  // The header stays text, for the sink to check against its columns.
  std::string encode_header(std::string_view header) const override { return std::string(header); }

 private:
  char* encode_field(std::size_t column, std::string_view field, char* at) const;

  std::vector<bool> integer_columns_;
  char separator_;
};

// One field as encoded: its value is `integer` or `text`, by its kind.
struct typed_field {
  enum class kind : char { null, integer, text };
  kind type = kind::null;
  std::int64_t integer = 0;
  std::string_view text;  // points into the encoded block
};

// The rows of one block that a typed_row_encoder made, in order.
class typed_rows_reader {
 public:
  typed_rows_reader(const char* data, std::size_t size) : at_(data), end_(data + size) {}

  bool done() const { return at_ == end_; }
  // Starts the next row. Returns its field count when it had not the encoder's columns, and
  // the row is then over; 0 when its fields follow.
  // REQUIRES: !done(), and the row before read to its last field.
  std::uint32_t begin_row();
  // The row's next field. REQUIRES: begin_row() returned 0, and a field is left.
  typed_field next_field();

 private:
  const char* at_;
  const char* end_;
};

}  // namespace tpccgen
