// The MySQL/MariaDB session, through libmariadb: a statement with parameters is prepared once
// and kept, its parameters bound by type (decimals as exact decimals) and its columns fetched
// as text; one without parameters goes as plain text. UPDATE counts the rows it found, not
// only those it changed (CLIENT_FOUND_ROWS), as the other databases do.
#include <mysql.h>

#include <array>
#include <map>
#include <string>

#include "sql_connection.h"

namespace driver_test {
namespace {

class mysql_connection final : public sql_connection {
 public:
  mysql_connection(const std::string& socket, const std::string& database)
      : connection_(mysql_init(nullptr)) {
    if (connection_ == nullptr) throw sql_error("mysql: out of memory");
    if (mysql_real_connect(connection_, "localhost", "root", nullptr, database.c_str(), 0,
                           socket.c_str(), CLIENT_FOUND_ROWS) == nullptr) {
      const std::string message = mysql_error(connection_);
      mysql_close(connection_);
      throw sql_error("mysql: " + message);
    }
  }
  ~mysql_connection() override {
    for (auto& [sql, statement] : statements_) mysql_stmt_close(statement);
    mysql_close(connection_);
  }
  mysql_connection(const mysql_connection&) = delete;
  mysql_connection& operator=(const mysql_connection&) = delete;

  const driver_test::dialect& dialect() const override { return dialect_; }

  sql_result run(std::string_view sql, const sql_values& parameters) override {
    return parameters.empty() ? execute_text(sql) : execute_prepared(sql, parameters);
  }

 private:
  sql_result execute_text(std::string_view sql) {
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
      throw sql_error(mysql_error(connection_));
    }
    sql_result result;
    MYSQL_RES* rows = mysql_store_result(connection_);
    if (rows == nullptr) {
      if (mysql_field_count(connection_) != 0) throw sql_error(mysql_error(connection_));
      result.affected = mysql_affected_rows(connection_);
      return result;
    }
    const unsigned columns = mysql_num_fields(rows);
    while (MYSQL_ROW row = mysql_fetch_row(rows)) {
      const unsigned long* lengths = mysql_fetch_lengths(rows);
      sql_row& out = result.rows.emplace_back();
      for (unsigned c = 0; c < columns; ++c) {
        if (row[c] == nullptr) {
          out.emplace_back();
        } else {
          out.emplace_back(std::string(row[c], lengths[c]));
        }
      }
    }
    mysql_free_result(rows);
    return result;
  }

  MYSQL_STMT* prepared(std::string_view sql) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    MYSQL_STMT* statement = mysql_stmt_init(connection_);
    if (statement == nullptr) throw sql_error("mysql: out of memory");
    if (mysql_stmt_prepare(statement, sql.data(), sql.size()) != 0) {
      const std::string message = mysql_stmt_error(statement);
      mysql_stmt_close(statement);
      throw sql_error(message);
    }
    statements_.emplace(std::string(sql), statement);
    return statement;
  }

  sql_result execute_prepared(std::string_view sql, const sql_values& parameters) {
    MYSQL_STMT* statement = prepared(sql);
    std::vector<MYSQL_BIND> binds(parameters.size());
    std::vector<long long> integers(parameters.size());
    std::vector<unsigned long> lengths(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const sql_value& value = parameters[i];
      MYSQL_BIND& bind = binds[i];
      switch (value.type) {
        case sql_value::kind::null:
          bind.buffer_type = MYSQL_TYPE_NULL;
          break;
        case sql_value::kind::integer:
          integers[i] = value.integer;
          bind.buffer_type = MYSQL_TYPE_LONGLONG;
          bind.buffer = &integers[i];
          break;
        case sql_value::kind::decimal:
        case sql_value::kind::text:
          bind.buffer_type =
              value.type == sql_value::kind::decimal ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING;
          bind.buffer = const_cast<char*>(value.text.data());
          lengths[i] = value.text.size();
          bind.buffer_length = lengths[i];
          bind.length = &lengths[i];
          break;
      }
    }
    if (mysql_stmt_bind_param(statement, binds.data()) != 0 || mysql_stmt_execute(statement) != 0) {
      throw sql_error(mysql_stmt_error(statement));
    }
    sql_result result;
    result.affected = mysql_stmt_affected_rows(statement);
    const unsigned columns = mysql_stmt_field_count(statement);
    if (columns == 0) return result;
    result.affected = 0;
    fetch_rows(statement, columns, result);
    return result;
  }

  static void fetch_rows(MYSQL_STMT* statement, unsigned columns, sql_result& result) {
    constexpr std::size_t k_column_bytes = 4096;
    std::vector<std::array<char, k_column_bytes>> buffers(columns);
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<MYSQL_BIND> binds(columns);
    for (unsigned c = 0; c < columns; ++c) {
      binds[c].buffer_type = MYSQL_TYPE_STRING;
      binds[c].buffer = buffers[c].data();
      binds[c].buffer_length = k_column_bytes;
      binds[c].length = &lengths[c];
      binds[c].is_null = &nulls[c];
    }
    if (mysql_stmt_bind_result(statement, binds.data()) != 0 ||
        mysql_stmt_store_result(statement) != 0) {
      throw sql_error(mysql_stmt_error(statement));
    }
    int fetched;
    while ((fetched = mysql_stmt_fetch(statement)) == 0) {
      sql_row& row = result.rows.emplace_back();
      for (unsigned c = 0; c < columns; ++c) {
        if (nulls[c]) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(buffers[c].data(), lengths[c]));
        }
      }
    }
    const std::string message = fetched == 1 ? mysql_stmt_error(statement) : "";
    mysql_stmt_free_result(statement);
    if (fetched == 1) throw sql_error(message);
    if (fetched == MYSQL_DATA_TRUNCATED) throw sql_error("a column longer than the test reads");
  }

  MYSQL* connection_;
  std::map<std::string, MYSQL_STMT*, std::less<>> statements_;
  driver_test::dialect dialect_{" FOR UPDATE", false};
};

}  // namespace

std::unique_ptr<sql_connection> connect_mysql(const std::string& socket,
                                              const std::string& database) {
  return std::make_unique<mysql_connection>(socket, database);
}

}  // namespace driver_test
