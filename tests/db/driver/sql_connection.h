// One session with a database, as a benchmark driver sees it: statements with `?` parameters,
// the rows they return as text, the rows they changed, and transactions. PostgreSQL (libpq),
// MySQL/MariaDB (libmariadb) and SQLite are its three implementations; a `dialect` says the
// little they differ in for the driver's SQL. A failed statement throws sql_error with the
// database's message. A connection is used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace driver_test {

// A statement's parameter: NULL, an integer, a fixed decimal written as text ("12.34"), or text.
struct sql_value {
  enum class kind { null, integer, decimal, text };
  kind type = kind::null;
  std::int64_t integer = 0;
  std::string text;  // the decimal's digits, or the text

  static sql_value of(std::int64_t value) { return {kind::integer, value, {}}; }
  static sql_value of_text(std::string value) { return {kind::text, 0, std::move(value)}; }
  // `cents` / 100, with its two decimals.
  static sql_value of_cents(std::int64_t cents) {
    const std::int64_t whole = cents < 0 ? -cents : cents;
    std::string digits = cents < 0 ? "-" : "";
    digits += std::to_string(whole / 100);
    digits += '.';
    digits += static_cast<char>('0' + whole % 100 / 10);
    digits += static_cast<char>('0' + whole % 10);
    return {kind::decimal, 0, digits};
  }
};
using sql_values = std::vector<sql_value>;

using sql_row = std::vector<std::optional<std::string>>;  // nullopt: NULL

struct sql_result {
  std::vector<sql_row> rows;
  // The rows an INSERT, UPDATE or DELETE found, changed or not (0 for a query).
  std::uint64_t affected = 0;
};

class sql_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the driver's SQL needs to know of the database beneath.
struct dialect {
  // Appended to a query whose rows the transaction goes on to change: " FOR UPDATE", or
  // empty where the whole database is locked by the transaction (SQLite).
  std::string for_update;
  // Whether a foreign key can wait until commit, so that a child row may come before its
  // parent within a transaction (not in InnoDB).
  bool defers_foreign_keys = true;
};

class sql_connection {
 public:
  virtual ~sql_connection() = default;
  virtual const driver_test::dialect& dialect() const = 0;
  // Runs one statement; `?` stands for each parameter in turn.
  sql_result execute(std::string_view sql, const sql_values& parameters = {}) {
    return run(sql, parameters);
  }
  // A transaction that takes its locks as it goes (SQLite: the write lock at once).
  virtual void begin() { execute("BEGIN"); }
  void commit() { execute("COMMIT"); }
  void rollback() { execute("ROLLBACK"); }

 private:
  virtual sql_result run(std::string_view sql, const sql_values& parameters) = 0;
};

// `conninfo`: a libpq connection string.
std::unique_ptr<sql_connection> connect_postgresql(const std::string& conninfo);
// The server at the Unix socket `socket`, as root without a password (a throwaway server).
std::unique_ptr<sql_connection> connect_mysql(const std::string& socket,
                                              const std::string& database);
// The database file at `path`, with its foreign keys enforced.
std::unique_ptr<sql_connection> open_sqlite(const std::string& path);

}  // namespace driver_test
