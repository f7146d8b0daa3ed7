/*
 * Reads a SQLite file in two ways: select_rows() streams one table row by row, and run_query()
 * runs a query to its end and keeps the row count with the first row as text. A row stream takes
 * over a connection of its own together with its statement, while the queries share the reader's.
 * A failed prepare is held as a message rather than thrown, which lets select_rows() tell a
 * missing table from other errors.
 */
#include "databases/sqlite/reader.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "load/load_error.h"

namespace tpccgen {

namespace {

// A read-only connection to the file.
class read_connection {
 public:
  explicit read_connection(const std::string& path) {
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use one
    // at the same time.
    if (sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
      // A failed open still hands back a handle, unless there was no memory for it. It is closed
      // here, once its message is copied, because the destructor does not run when the constructor
      // throws.
      sqlite3_close(handle_);
      throw load_error("sqlite:" + path + ": " + message);
    }
  }
  ~read_connection() { sqlite3_close(handle_); }
  read_connection(const read_connection&) = delete;
  read_connection& operator=(const read_connection&) = delete;

  sqlite3* get() const { return handle_; }

 private:
  sqlite3* handle_ = nullptr;
};

// A prepared statement, finalized on destruction.
class statement {
 public:
  statement(sqlite3* connection, const std::string& sql) {
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &handle_, nullptr) != SQLITE_OK) {
      message_ = sqlite3_errmsg(connection);
      handle_ = nullptr;
    }
  }
  ~statement() { sqlite3_finalize(handle_); }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  sqlite3_stmt* get() const { return handle_; }
  // Why it could not be prepared, or empty.
  const std::string& message() const { return message_; }

 private:
  sqlite3_stmt* handle_ = nullptr;
  std::string message_;
};

class statement_rows final : public row_reader {
 public:
  statement_rows(std::unique_ptr<read_connection> connection, std::unique_ptr<statement> select,
                 std::string table)
      : connection_(std::move(connection)), select_(std::move(select)), table_(std::move(table)) {}

  bool next(row_fields& row) override {
    const int status = sqlite3_step(select_->get());
    if (status == SQLITE_DONE) return false;
    if (status != SQLITE_ROW) throw load_error(table_ + ": " + sqlite3_errmsg(connection_->get()));
    const int columns = sqlite3_column_count(select_->get());
    kinds_.resize(static_cast<std::size_t>(columns));
    row.clear();
    for (int column = 0; column < columns; ++column) {
      const auto at = static_cast<std::size_t>(column);
      // The type is asked for before the text, since the conversion in sqlite3_column_text() may
      // change it.
      switch (sqlite3_column_type(select_->get(), column)) {
        case SQLITE_NULL:
          kinds_[at] = value_kind::text;
          row.push_back(k_null_field);
          // Goes on to the next column: a NULL has no text, and sqlite3_column_text() would return
          // a null pointer.
          continue;
        case SQLITE_INTEGER:
          kinds_[at] = value_kind::integer;
          break;
        case SQLITE_FLOAT:
          // As text with 15 significant digits, SQLite's own rendering.
          kinds_[at] = value_kind::real;
          break;
        default:
          kinds_[at] = value_kind::text;
          break;
      }
      // The text comes first: it converts a number in place, and sqlite3_column_bytes() then gives
      // the length of that text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_->get(), column));
      row.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(select_->get(), column)));
    }
    return true;
  }
  value_kind kind(std::size_t column) const override {
    return column < kinds_.size() ? kinds_[column] : value_kind::text;
  }

 private:
  // Declared before the statement so that it is destroyed after it: sqlite3_close() refuses a
  // connection that still has an unfinalized statement.
  std::unique_ptr<read_connection> connection_;
  std::unique_ptr<statement> select_;
  std::string table_;
  std::vector<value_kind> kinds_;
};

class sqlite_reader final : public database_reader {
 public:
  explicit sqlite_reader(std::string path) : path_(std::move(path)), connection_(path_) {}

  std::unique_ptr<row_reader> select_rows(const std::string& name,
                                          const std::string& sql) override {
    auto connection = std::make_unique<read_connection>(path_);
    auto select = std::make_unique<statement>(connection->get(), sql);
    if (select->get() == nullptr) {
      // A null result tells the caller that the table is missing; other failures throw.
      if (select->message().starts_with("no such table")) return nullptr;
      throw load_error(name + ": " + select->message());
    }
    // One statement reads in one implicit read transaction, a snapshot of the file.
    return std::make_unique<statement_rows>(std::move(connection), std::move(select), name);
  }

  query_outcome run_query(const std::string& query) override {
    const statement select(connection_.get(), query);
    if (select.get() == nullptr) throw load_error("consistency: " + select.message());
    query_outcome outcome;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(select.get())) == SQLITE_ROW) {
      // Later rows are only counted: the first finds 0 and is rendered, the second finds 1 and is
      // skipped.
      if (outcome.rows++ > 0) continue;
      for (int column = 0; column < sqlite3_column_count(select.get()); ++column) {
        if (column > 0) {
          // Names go before the second and later values only: columns a = 3 and b = 4 give "3, b
          // 4".
          outcome.first += std::string(", ") + sqlite3_column_name(select.get(), column) + " ";
        }
        const unsigned char* text = sqlite3_column_text(select.get(), column);
        outcome.first += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
    }
    if (status != SQLITE_DONE) {
      throw load_error("consistency: " + std::string(sqlite3_errmsg(connection_.get())));
    }
    return outcome;
  }

  std::string description() const override { return "sqlite database " + path_; }

 private:
  std::string path_;
  // Opened from path_, which must stay declared above it.
  read_connection connection_;  // for the queries
};

}  // namespace

std::unique_ptr<database_reader> open_sqlite_reader(const std::string& target) {
  // Cuts off the seven characters of the prefix: "sqlite:tpcc.db" opens "tpcc.db".
  return std::make_unique<sqlite_reader>(target.substr(std::string_view("sqlite:").size()));
}

}  // namespace tpccgen
