// The PostgreSQL session, through libpq: `?` becomes $1, $2, ..., and every parameter goes as
// text of no declared type, so the server gives it the type its place in the statement needs.
#include <libpq-fe.h>

#include <string>

#include "sql_connection.h"

namespace driver_test {
namespace {

std::string numbered_parameters(std::string_view sql) {
  std::string numbered;
  int next = 1;
  for (const char c : sql) {
    if (c == '?') {
      numbered += '$' + std::to_string(next++);
    } else {
      numbered += c;
    }
  }
  return numbered;
}

class postgresql_connection final : public sql_connection {
 public:
  explicit postgresql_connection(const std::string& conninfo)
      : connection_(PQconnectdb(conninfo.c_str())) {
    if (connection_ == nullptr) throw sql_error("postgresql: out of memory");
    if (PQstatus(connection_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(connection_);
      PQfinish(connection_);
      throw sql_error("postgresql: " + message);
    }
  }
  ~postgresql_connection() override { PQfinish(connection_); }
  postgresql_connection(const postgresql_connection&) = delete;
  postgresql_connection& operator=(const postgresql_connection&) = delete;

  const driver_test::dialect& dialect() const override { return dialect_; }

  sql_result run(std::string_view sql, const sql_values& parameters) override {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    std::vector<std::string> integers(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const sql_value& parameter = parameters[i];
      switch (parameter.type) {
        case sql_value::kind::null:
          values.push_back(nullptr);
          break;
        case sql_value::kind::integer:
          integers[i] = std::to_string(parameter.integer);
          values.push_back(integers[i].c_str());
          break;
        case sql_value::kind::decimal:
        case sql_value::kind::text:
          values.push_back(parameter.text.c_str());
          break;
      }
    }
    PGresult* result =
        PQexecParams(connection_, numbered_parameters(sql).c_str(), static_cast<int>(values.size()),
                     nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const std::string message = PQresultErrorMessage(result);
      PQclear(result);
      throw sql_error(message.empty() ? PQerrorMessage(connection_) : message);
    }
    sql_result rows;
    const int columns = PQnfields(result);
    for (int r = 0; r < PQntuples(result); ++r) {
      sql_row& row = rows.rows.emplace_back();
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result, r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(PQgetvalue(result, r, c));
        }
      }
    }
    if (status == PGRES_COMMAND_OK) {
      const std::string affected = PQcmdTuples(result);
      rows.affected = affected.empty() ? 0 : std::stoull(affected);
    }
    PQclear(result);
    return rows;
  }

 private:
  PGconn* connection_;
  driver_test::dialect dialect_{" FOR UPDATE", true};
};

}  // namespace

std::unique_ptr<sql_connection> connect_postgresql(const std::string& conninfo) {
  return std::make_unique<postgresql_connection>(conninfo);
}

}  // namespace driver_test
