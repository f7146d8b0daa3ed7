// The generator's rows in PostgreSQL's binary COPY format, so that the server takes each
// value as it stores it rather than parsing its text: a row of order_line costs the server
// about half as much that way. The rows are the generator's own (no quotes, no separator in a
// field, an empty field a NULL), and each value reads as the server's text input would read
// it: integers and fixed decimals exactly, a double rounded to the nearest as strtod() does,
// a timestamp "YYYY-MM-DD HH:MM:SS" as it stands, without a time zone.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/row_format.h"

namespace tpccgen {

// How a column's value is sent: the types of the load's tables.
enum class pg_binary_type { int4, float8, numeric, text, timestamp };

// The binary form of a column of the type whose OID is `type` (integer, double precision,
// numeric, character, character varying, text, timestamp), or nullopt for any other type.
std::optional<pg_binary_type> pg_binary_type_of(unsigned type);

struct pg_column {
  std::string name;
  pg_binary_type type;
};

// The rows of a table of `columns`, in their order, read as text in `format`.
class pg_binary_rows {
 public:
  pg_binary_rows(std::vector<pg_column> columns, const row_format& format)
      : columns_(std::move(columns)), separator_(format.separator) {}

  // What a binary COPY starts with, and ends with.
  static std::string_view header();
  static std::string_view trailer();

  // Throws std::invalid_argument unless the header line `names` (its line feed included)
  // names the columns in order, with the message a CSV COPY's HEADER MATCH gives.
  void check_header(std::string_view names) const;

  // Writes the rows of `text`, whole lines, at the start of `out`, which grows as it needs to
  // and is reused from block to block, and returns the bytes written. Throws
  // std::invalid_argument when a line has not one field a column (with a CSV COPY's messages)
  // or a field is not a value of its column's type.
  std::size_t convert(std::string_view text, std::vector<char>& out) const;

 private:
  std::vector<pg_column> columns_;
  char separator_;
};

}  // namespace tpccgen
