/*
 * Inserts one range of a table's rows over a connection that all sinks given the same writer mutex
 * share. The constructor reads the table's columns from the database and derives from them the
 * expected header, the row encoder and the prepared INSERT. write() then binds and inserts the
 * encoded rows, and commit() ends the shared transaction and opens the next. A transaction must
 * already be open when write() or commit() is called, and both check for it under the lock.
 */
#include "databases/sqlite/table_sink.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "load/load_error.h"
#include "load/typed_rows.h"

namespace tpccgen {

namespace {

class sqlite_table_sink final : public table_sink {
 public:
  // `table` names the table in messages, `name` in the database.
  sqlite_table_sink(const sqlite_database& database, std::mutex& writer, std::string table,
                    const std::string& name, std::string record_part, const row_format& format)
      : database_(database),
        writer_(writer),
        table_(std::move(table)),
        record_part_(std::move(record_part)) {
    const std::lock_guard lock(writer_);
    sqlite3_stmt* columns = nullptr;
    // A missing table is no error to this query: it just yields no rows, which the empty column
    // list shows below.
    const std::string query =
        "SELECT name, type FROM pragma_table_info(" + quoted(name, '\'') + ")";
    if (sqlite3_prepare_v2(database_.get(), query.c_str(), -1, &columns, nullptr) != SQLITE_OK) {
      database_.fail(table_);
    }
    std::string placeholders;
    std::vector<bool> integer_columns;
    while (sqlite3_step(columns) == SQLITE_ROW) {
      // With ',' as separator, columns a and b give the header "a,b" and the placeholders "?,?".
      if (!header_.empty()) header_ += format.separator;
      header_ += reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
      // Only a column declared exactly "INTEGER" is flagged as one; "INT" or "integer" is not.
      integer_columns.push_back(std::string_view(reinterpret_cast<const char*>(
                                    sqlite3_column_text(columns, 1))) == "INTEGER");
      placeholders += placeholders.empty() ? "?" : ",?";
    }
    sqlite3_finalize(columns);
    if (integer_columns.empty()) {
      throw load_error(table_ + ": no such table: run --load-step create first");
    }
    // Taken before the vector is moved into the encoder, which leaves nothing to count.
    columns_ = static_cast<int>(integer_columns.size());
    encoders().add(
        std::make_unique<typed_row_encoder>(std::move(integer_columns), format.separator));
    const std::string insert =
        "INSERT INTO " + quoted_name(name) + " VALUES (" + placeholders + ")";
    // PERSISTENT tells SQLite that the statement will be kept and run many times.
    if (sqlite3_prepare_v3(database_.get(), insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_,
                           nullptr) != SQLITE_OK) {
      database_.fail(table_);
    }
  }
  ~sqlite_table_sink() override { sqlite3_finalize(insert_); }
  sqlite_table_sink(const sqlite_table_sink&) = delete;
  sqlite_table_sink& operator=(const sqlite_table_sink&) = delete;

  // The header line; it must name the table's columns in order.
  void write_header(std::string_view text) override {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // The INSERT names no columns and binds by position, so rows in another column order would
    // land in the wrong columns.
    if (text != header_) {
      throw load_error(table_ + ": the columns are " + header_ + ", the rows' are " +
                       std::string(text));
    }
  }

  // A block of rows as the encoder made them.
  void write(const char* data, std::size_t size) override {
    const std::lock_guard lock(writer_);
    require_transaction();
    typed_rows_reader rows(data, size);
    while (!rows.done()) insert_row(rows);
  }

  void commit() override {
    const std::lock_guard lock(writer_);
    require_transaction();
    // The record goes into the same transaction as the rows, so neither is committed without the
    // other.
    database_.execute(record_part_, table_);
    database_.execute("COMMIT", table_);
    // Opened again before the lock is released, so the next sink finds a transaction. IMMEDIATE
    // takes SQLite's write lock now rather than at the first insert.
    database_.execute("BEGIN IMMEDIATE", table_);
  }

 private:
  // The tables share the writer's transaction, which SQLite rolls back at once on some errors
  // (a full disk) met by another table's rows: this table's rows and record row must then not
  // go on outside it, each committed on its own.
  void require_transaction() const {
    // Nonzero means that no transaction is open. Callers hold the writer's lock, so the answer
    // stays true while they insert.
    if (sqlite3_get_autocommit(database_.get()) != 0) {
      throw resumable_load_error(
          table_ + ": SQLite rolled the rows' transaction back after an error of another "
                   "table's rows (a full disk)",
          false);
    }
  }

  // Binds the next encoded row and inserts it.
  void insert_row(typed_rows_reader& rows) {
    // Counted before the row is checked, so messages number rows from 1 within this sink.
    ++rows_;
    const int columns = columns_;
    // Zero stands for a row with the right number of fields; another value is the number found.
    if (const std::uint32_t fields = rows.begin_row(); fields != 0) {
      throw load_error(table_ + ": row " + std::to_string(rows_) + " has " +
                       std::to_string(fields) + " fields, expected " + std::to_string(columns));
    }
    // SQLite numbers parameters from 1.
    for (int column = 1; column <= columns; ++column) {
      const typed_field field = rows.next_field();
      int bound = SQLITE_OK;
      switch (field.type) {
        case typed_field::kind::null:
          bound = sqlite3_bind_null(insert_, column);
          break;
        case typed_field::kind::integer:
          bound = sqlite3_bind_int64(insert_, column, field.integer);
          break;
        case typed_field::kind::text:
          // SQLITE_STATIC makes SQLite read the bytes where they are instead of copying them, so
          // they must stay unchanged until the step below is done.
          bound = sqlite3_bind_text(insert_, column, field.text.data(),
                                    static_cast<int>(field.text.size()), SQLITE_STATIC);
          break;
      }
      if (bound != SQLITE_OK) database_.fail(table_);
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) database_.fail(table_);
    // Makes the statement ready for the next row. A reset keeps the old bindings, but each column
    // is bound anew before the next step.
    sqlite3_reset(insert_);
  }

  // Held by reference, like the mutex: both must outlive the sink, whose destructor still
  // finalizes a statement of this connection.
  const sqlite_database& database_;
  std::mutex& writer_;
  std::string table_;
  std::string record_part_;
  std::string header_;
  int columns_ = 0;
  sqlite3_stmt* insert_ = nullptr;
  std::uint64_t rows_ = 0;  // inserted so far, for the message about a bad row
};

}  // namespace

std::unique_ptr<table_sink> open_sqlite_table_sink(const sqlite_database& database,
                                                   std::mutex& writer, std::string table,
                                                   const std::string& name, std::string record_part,
                                                   const row_format& format) {
  return std::make_unique<sqlite_table_sink>(database, writer, std::move(table), name,
                                             std::move(record_part), format);
}

}  // namespace tpccgen
