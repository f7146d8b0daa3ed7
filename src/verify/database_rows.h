// A database's tables read back for --verify: each table's rows in the order of its key, as
// text fields with the kind of value each holds, over a connection of its own that only reads
// (a read-only transaction, or a read-only file); each kind's reader is in its folder,
// databases/<kind>/reader.h. Each rows() stream is used from one thread; rows() may be called
// from several at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "load/load_error.h"
#include "tables/registry.h"
#include "verify/row_difference.h"
#include "verify/typed_values.h"

namespace tpccgen {

// A read the database cancelled before its end for a reason that reading again may get past:
// a hot standby's conflict with the replay of its primary's changes (a lock the primary took,
// rows a VACUUM removed). what() is "<table>: <the server's message, detail and hint>".
class read_cancelled : public load_error {
 public:
  using load_error::load_error;
};

class row_reader {
 public:
  virtual ~row_reader() = default;
  // The next row's fields in the table's column order (a NULL as k_null_field), valid until
  // the next call; false after the last row. Throws load_error "<table>: <message>", or
  // read_cancelled.
  virtual bool next(row_fields& row) = 0;
  // The kind of value field `column` of the last row holds.
  virtual value_kind kind(std::size_t column) const = 0;
};

class database_reader {
 public:
  virtual ~database_reader() = default;
  // The rows of `table` in key order, on a connection of their own; null when the database has
  // no such table. Throws load_error, or read_cancelled.
  std::unique_ptr<row_reader> rows(const table_entry& table);
  // How many rows `query` returns, and the first one's fields joined by ", ".
  struct query_outcome {
    std::uint64_t rows = 0;
    std::string first;
  };
  virtual query_outcome run_query(const std::string& query) = 0;
  // "<kind> database tpcc" and the like; never a password.
  virtual std::string description() const = 0;

 protected:
  // The rows that `select` reads from the table `name` ("SELECT c1, c2, ... FROM <name> ORDER BY
  // <key>": its columns by name, in file order), as rows() says.
  virtual std::unique_ptr<row_reader> select_rows(const std::string& name,
                                                  const std::string& select) = 0;
};

// Connects to the database `target` names, as --load takes it, by its kind
// (databases/registry.h). Throws load_error.
std::unique_ptr<database_reader> open_database_reader(const std::string& target);

}  // namespace tpccgen
