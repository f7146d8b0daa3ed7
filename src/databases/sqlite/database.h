// One SQLite connection of the direct load, and the quoting its SQL needs. Every failure is
// thrown as load_error "<step>: <SQLite's message>", resumable when the disk is full. Used by
// one thread at a time, which the load sees to (the writer's lock, a checking connection per
// thread), so the connection takes no lock of its own.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>

#include "load/load_record.h"

namespace tpccgen {

// `text` between two `quote`s, any quote in it doubled: a name with '"', a string with '\''.
std::string quoted(std::string_view text, char quote);
inline std::string quoted_name(std::string_view name) { return quoted(name, '"'); }

// Column `column` of the row as text; empty for a NULL.
std::string column_text(sqlite3_stmt* row, int column);

class sqlite_database {
 public:
  // Opens `path` with `flags`; a failure names `name`.
  sqlite_database(const std::string& path, int flags, const std::string& name);
  ~sqlite_database() { sqlite3_close(handle_); }
  sqlite_database(const sqlite_database&) = delete;
  sqlite_database& operator=(const sqlite_database&) = delete;

  sqlite3* get() const { return handle_; }

  // Throws SQLite's last error: resumable when the disk is full.
  [[noreturn]] void fail(const std::string& step) const;

  void execute(const std::string& sql, const std::string& step) const;

  // Calls `take` with each row of the query's result.
  void for_each_row(const std::string& sql, const std::string& step,
                    const std::function<void(sqlite3_stmt*)>& take) const;

 private:
  sqlite3* handle_ = nullptr;
};

// The rows of a query, as text.
text_rows query_rows(const sqlite_database& database, const std::string& sql,
                     const std::string& step);

}  // namespace tpccgen
