// The SQLite session: statements prepared once and kept, parameters bound by type, foreign
// keys enforced, and a transaction that takes the write lock when it begins. The file is a
// test's own and thrown away, so commits do not wait for the disk.
#include <sqlite3.h>

#include <map>
#include <string>

#include "sql_connection.h"

namespace driver_test {
namespace {

class sqlite_connection final : public sql_connection {
 public:
  explicit sqlite_connection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const std::string message = database_ ? sqlite3_errmsg(database_) : "out of memory";
      sqlite3_close(database_);
      throw sql_error("sqlite: " + path + ": " + message);
    }
    sqlite3_busy_timeout(database_, 10000);
    execute("PRAGMA foreign_keys = ON");
    execute("PRAGMA synchronous = OFF");
  }
  ~sqlite_connection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(database_);
  }
  sqlite_connection(const sqlite_connection&) = delete;
  sqlite_connection& operator=(const sqlite_connection&) = delete;

  const driver_test::dialect& dialect() const override { return dialect_; }

  void begin() override { execute("BEGIN IMMEDIATE"); }

  sql_result run(std::string_view sql, const sql_values& parameters) override {
    sqlite3_stmt* statement = prepared(sql);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < parameters.size(); ++i)
      bind(statement, static_cast<int>(i + 1), parameters[i]);
    sql_result result;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      sql_row& row = result.rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        if (text == nullptr) {
          row.emplace_back();
        } else {
          row.emplace_back(reinterpret_cast<const char*>(text));
        }
      }
    }
    if (step != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(database_);
      sqlite3_reset(statement);
      throw sql_error(message);
    }
    if (sqlite3_stmt_readonly(statement) == 0 && sqlite3_column_count(statement) == 0) {
      result.affected = static_cast<std::uint64_t>(sqlite3_changes64(database_));
    }
    sqlite3_reset(statement);
    return result;
  }

 private:
  sqlite3_stmt* prepared(std::string_view sql) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database_, sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
      throw sql_error(sqlite3_errmsg(database_));
    }
    statements_.emplace(std::string(sql), statement);
    return statement;
  }

  void bind(sqlite3_stmt* statement, int place, const sql_value& value) {
    int status = SQLITE_OK;
    switch (value.type) {
      case sql_value::kind::null:
        status = sqlite3_bind_null(statement, place);
        break;
      case sql_value::kind::integer:
        status = sqlite3_bind_int64(statement, place, value.integer);
        break;
      case sql_value::kind::decimal:
        status = sqlite3_bind_double(statement, place, std::stod(value.text));
        break;
      case sql_value::kind::text:
        status = sqlite3_bind_text(statement, place, value.text.data(),
                                   static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
        break;
    }
    if (status != SQLITE_OK) throw sql_error(sqlite3_errmsg(database_));
  }

  sqlite3* database_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
  driver_test::dialect dialect_{"", true};
};

}  // namespace

std::unique_ptr<sql_connection> open_sqlite(const std::string& path) {
  return std::make_unique<sqlite_connection>(path);
}

}  // namespace driver_test
