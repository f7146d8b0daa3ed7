#include "load/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "load/parallel_streams.h"
#include "load/schema_sql.h"
#include "load/sql_script.h"
#include "progress.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

bool file_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// One connection's statements, thrown as "<step>: <SQLite's message>".
class sqlite_database {
 public:
  sqlite_database(const std::string& path, int flags, const std::string& name) {
    if (sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr) != SQLITE_OK) {
      const std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
      sqlite3_close(handle_);
      throw load_error(name + ": " + message);
    }
    sqlite3_extended_result_codes(handle_, 1);
  }
  ~sqlite_database() { sqlite3_close(handle_); }
  sqlite_database(const sqlite_database&) = delete;
  sqlite_database& operator=(const sqlite_database&) = delete;

  sqlite3* get() const { return handle_; }

  [[noreturn]] void fail(const std::string& step) const {
    throw load_error(step + ": " + sqlite3_errmsg(handle_));
  }

  void execute(const std::string& sql, const std::string& step) const {
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(step);
  }

  // The first column of the first row, if any row comes.
  std::optional<std::string> first_value(const std::string& sql, const std::string& step) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      fail(step);
    }
    std::optional<std::string> value;
    const int status = sqlite3_step(statement);
    if (status == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
    if (status != SQLITE_ROW && status != SQLITE_DONE) fail(step);
    return value;
  }

 private:
  sqlite3* handle_ = nullptr;
};

// One table's rows, parsed from the CSV blocks and inserted through one prepared statement.
class sqlite_table_sink final : public table_sink {
 public:
  sqlite_table_sink(const sqlite_database& database, std::mutex& writer, std::string table)
      : database_(database), writer_(writer), table_(std::move(table)) {
    const std::lock_guard lock(writer_);
    sqlite3_stmt* columns = nullptr;
    const std::string query = "SELECT name, type FROM pragma_table_info('" + table_ + "')";
    if (sqlite3_prepare_v2(database_.get(), query.c_str(), -1, &columns, nullptr) != SQLITE_OK) {
      database_.fail(table_);
    }
    std::string placeholders;
    while (sqlite3_step(columns) == SQLITE_ROW) {
      if (!header_.empty()) header_ += ',';
      header_ += reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
      integer_columns_.push_back(std::string_view(reinterpret_cast<const char*>(
                                     sqlite3_column_text(columns, 1))) == "INTEGER");
      placeholders += placeholders.empty() ? "?" : ",?";
    }
    sqlite3_finalize(columns);
    if (integer_columns_.empty()) {
      throw load_error(table_ + ": no such table: run --load-step create first");
    }
    const std::string insert = "INSERT INTO " + table_ + " VALUES (" + placeholders + ")";
    if (sqlite3_prepare_v3(database_.get(), insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_,
                           nullptr) != SQLITE_OK) {
      database_.fail(table_);
    }
  }
  ~sqlite_table_sink() override { sqlite3_finalize(insert_); }
  sqlite_table_sink(const sqlite_table_sink&) = delete;
  sqlite_table_sink& operator=(const sqlite_table_sink&) = delete;

  void write(const char* data, std::size_t size) override {
    std::string_view text(data, size);
    if (!header_checked_) {
      header_checked_ = true;
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      if (text != header_) {
        throw load_error(table_ + ": the columns are " + header_ + ", the rows' are " +
                         std::string(text));
      }
      return;
    }
    const std::lock_guard lock(writer_);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      insert_row(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
  }

  void commit() override {}

 private:
  void insert_row(std::string_view row) {
    ++rows_;
    const int columns = static_cast<int>(integer_columns_.size());
    int column = 0;
    for (std::size_t start = 0;; ++column) {
      const std::size_t comma = row.find(',', start);
      const std::string_view field =
          row.substr(start, comma == std::string_view::npos ? comma : comma - start);
      if (column < columns) bind(column, field);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (column + 1 != columns) {
      throw load_error(table_ + ": row " + std::to_string(rows_) + " has " +
                       std::to_string(column + 1) + " fields, expected " + std::to_string(columns));
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) database_.fail(table_);
    sqlite3_reset(insert_);
  }

  // A field that is not a whole number goes in as text, which the STRICT table refuses for an
  // INTEGER column; an empty field is a NULL, as COPY reads it.
  void bind(int column, std::string_view field) {
    if (field.empty()) {
      if (sqlite3_bind_null(insert_, column + 1) != SQLITE_OK) database_.fail(table_);
      return;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    const bool integer = integer_columns_[static_cast<std::size_t>(column)] &&
                         error == std::errc() && end == field.data() + field.size();
    const int bound = integer ? sqlite3_bind_int64(insert_, column + 1, number)
                              : sqlite3_bind_text(insert_, column + 1, field.data(),
                                                  static_cast<int>(field.size()), SQLITE_STATIC);
    if (bound != SQLITE_OK) database_.fail(table_);
  }

  const sqlite_database& database_;
  std::mutex& writer_;
  std::string table_;
  std::string header_;
  std::vector<bool> integer_columns_;
  sqlite3_stmt* insert_ = nullptr;
  bool header_checked_ = false;
  std::uint64_t rows_ = 0;
};

class sqlite_load final : public database_load {
 public:
  explicit sqlite_load(const load_settings& settings)
      : settings_(settings), path_(settings.target.substr(std::string_view("sqlite:").size())) {
    const bool fresh = has_step(settings.steps, load_step::create);
    if (fresh) {
      if (!settings.replace && file_exists(path_)) {
        throw load_error(path_ +
                         ": exists already; --replace replaces it once the new one is "
                         "complete");
      }
      // An empty file is an empty database; it becomes the target only when complete.
      file_.emplace(path_, atomic_file::temporary_kind::named);
      database_.emplace(file_->temporary(), SQLITE_OPEN_READWRITE, path_);
      // Nothing of the temporary file needs to survive a crash: it is thrown away.
      for (const char* pragma : {"PRAGMA journal_mode = OFF", "PRAGMA synchronous = OFF",
                                 "PRAGMA locking_mode = EXCLUSIVE"}) {
        database_->execute(pragma, path_);
      }
    } else {
      if (!file_exists(path_)) {
        throw load_error(path_ + ": no such database: run --load-step create first");
      }
      database_.emplace(path_, SQLITE_OPEN_READWRITE, path_);
    }
    database_->execute("PRAGMA cache_size = -262144", path_);
    // Rows go in unchecked; the keys step checks every foreign key once.
    database_->execute("PRAGMA foreign_keys = OFF", path_);
    database_->execute("BEGIN IMMEDIATE", path_);
  }

  std::string description() const override { return "sqlite database " + path_; }

  void create_tables() override {
    for (const std::string& statement :
         sql_statements(settings_.rules == "tpcc" ? k_schema_tpcc_sqlite : k_schema_sqlite)) {
      database_->execute(statement, "create " + word_after(statement, "CREATE TABLE"));
    }
    finish_after(load_step::create);
  }

  std::unique_ptr<table_sink> open(const table_entry& table) override {
    return std::make_unique<sqlite_table_sink>(*database_, writer_, std::string(table.name));
  }

  void commit_rows() override { finish_after(load_step::rows); }

  void build_keys() override {
    const std::vector<std::string> statements = sql_statements(k_schema_sqlite_keys);
    if (settings_.progress != nullptr) settings_.progress->start_steps(statements.size());
    // The check's rows name the first rows that break a foreign key; its last statement fails
    // when there is any.
    std::string violation;
    for (const std::string& statement : statements) {
      std::string name = word_after(statement, "INDEX");
      if (name.empty()) name = "foreign keys";
      if (settings_.progress != nullptr) settings_.progress->start_step(name);
      if (statement.starts_with("SELECT")) {
        violation = database_->first_value(statement, name).value_or("");
      } else if (sqlite3_exec(database_->get(), statement.c_str(), nullptr, nullptr, nullptr) !=
                 SQLITE_OK) {
        throw load_error(name + ": " +
                         (violation.empty() ? sqlite3_errmsg(database_->get()) : violation));
      }
      if (settings_.progress != nullptr) settings_.progress->finish_step(name);
    }
    finish_after(load_step::keys);
  }

 private:
  // After the last step of this run: commits, and puts a new file in place.
  void finish_after(load_step step) {
    const auto last = static_cast<std::size_t>(step);
    for (std::size_t later = last + 1; later < settings_.steps.size(); ++later) {
      if (settings_.steps.test(later)) return;
    }
    database_->execute("COMMIT", path_);
    database_.reset();
    if (!file_) return;
    if (!settings_.replace && file_exists(path_)) {
      throw load_error(path_ + ": appeared during the load; --replace replaces it");
    }
    file_->commit();
  }

  const load_settings settings_;
  std::string path_;
  std::optional<atomic_file> file_;  // the new database until it is complete
  std::optional<sqlite_database> database_;
  std::mutex writer_;  // one table's block at a time
};

}  // namespace

std::unique_ptr<database_load> open_sqlite_load(const load_settings& settings) {
  return std::make_unique<sqlite_load>(settings);
}

}  // namespace tpccgen
