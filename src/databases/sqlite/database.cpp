#include "databases/sqlite/database.h"

#include <vector>

#include "load/load_error.h"

namespace tpccgen {

namespace {

// How long a statement waits for another process's lock on the file.
constexpr int k_busy_timeout_ms = 60'000;

}  // namespace

std::string quoted(std::string_view text, char quote) {
  std::string result(1, quote);
  for (const char c : text) {
    result += c;
    if (c == quote) result += c;
  }
  return result + quote;
}

std::string column_text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

sqlite_database::sqlite_database(const std::string& path, int flags, const std::string& name) {
  if (sqlite3_open_v2(path.c_str(), &handle_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    const std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
    sqlite3_close(handle_);
    throw load_error(name + ": " + message);
  }
  sqlite3_extended_result_codes(handle_, 1);
  // Another process may read the file for a moment (a look at the staging file, a reader
  // still in a transaction): the load waits for it rather than fail with "database is locked".
  sqlite3_busy_timeout(handle_, k_busy_timeout_ms);
}

void sqlite_database::fail(const std::string& step) const {
  const std::string message = step + ": " + sqlite3_errmsg(handle_);
  if ((sqlite3_errcode(handle_) & 0xff) == SQLITE_FULL) throw resumable_load_error(message, false);
  throw load_error(message);
}

void sqlite_database::execute(const std::string& sql, const std::string& step) const {
  if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(step);
}

void sqlite_database::for_each_row(const std::string& sql, const std::string& step,
                                   const std::function<void(sqlite3_stmt*)>& take) const {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    fail(step);
  }
  int status = SQLITE_ROW;
  try {
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) take(statement);
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  sqlite3_finalize(statement);
  if (status != SQLITE_DONE) fail(step);
}

text_rows query_rows(const sqlite_database& database, const std::string& sql,
                     const std::string& step) {
  text_rows rows;
  database.for_each_row(sql, step, [&](sqlite3_stmt* row) {
    std::vector<std::string>& fields = rows.emplace_back();
    for (int column = 0; column < sqlite3_column_count(row); ++column) {
      fields.push_back(column_text(row, column));
    }
  });
  return rows;
}

}  // namespace tpccgen
