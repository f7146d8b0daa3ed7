// How a table's rows are written as text: the byte between the fields of a row and what the
// table's file name ends in. The row cursor, the header line, the file names and the target
// check read it, and so does every reader of the rows (--verify, each database's load), so
// another text format is one more constant here. Each row ends with a
// line feed; fields are never quoted (no value holds a separator). Constant; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tpccgen {

struct table_entry;

struct row_format {
  char separator;              // between the fields of a row
  std::string_view extension;  // of the table's file, before any compression's suffix

  // "stock.csv".
  std::string file_name(const table_entry& table) const;
  // The column names, each but the last followed by the separator, ended by a line feed.
  std::string header_line(const table_entry& table) const;
};

inline constexpr row_format k_csv_format{',', ".csv"};

}  // namespace tpccgen
