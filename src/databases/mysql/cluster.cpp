/*
 * Asks the server about its settings and either adapts the session or stops the load with a
 * load_error. The cluster probe works on a raw connection through the C API, with run and fail
 * turning its errors into exceptions. The primary key check goes through a server_session and
 * compares the settings with the CREATE TABLE texts, creating nothing itself.
 */
#include "databases/mysql/cluster.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "load/load_error.h"
#include "load/sql_script.h"

namespace tpccgen {

namespace {

// Reads the connection's latest error, so call it before any other call on that connection
// replaces the message.
[[noreturn]] void fail(MYSQL* connection) {
  throw load_error(std::string("connect: ") + mysql_error(connection));
}

void run(MYSQL* connection, std::string_view sql) {
  if (mysql_real_query(connection, sql.data(), sql.size()) != 0) fail(connection);
  if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
  // A null result means either a statement without rows or a failed read; only the error number
  // tells them apart.
  if (mysql_errno(connection) != 0) fail(connection);
}

}  // namespace

bool read_cluster_writes(MYSQL* connection) {
  constexpr std::string_view query = "SHOW VARIABLES LIKE 'wsrep_on'";
  if (mysql_real_query(connection, query.data(), query.size()) != 0) fail(connection);
  MYSQL_RES* result = mysql_store_result(connection);
  if (result == nullptr) fail(connection);
  const MYSQL_ROW row = mysql_fetch_row(result);
  // The row points into the result, so it is compared before the result is freed. A server without
  // the variable returns no row, which counts as off.
  const bool on = row != nullptr && row[1] != nullptr && std::string_view(row[1]) == "ON";
  mysql_free_result(result);
  // Reads wait for the cluster's writes (bit 1); the server's other waits stay.
  if (on) run(connection, "SET SESSION wsrep_sync_wait = @@global.wsrep_sync_wait | 1");
  return on;
}

void refuse_keyless_tables(server_session& session, const std::vector<std::string>& statements) {
  std::string setting;
  for (const std::vector<std::string>& variable :
       session.rows("SHOW GLOBAL VARIABLES WHERE Variable_name IN"
                    " ('wsrep_mode', 'innodb_force_primary_key', 'sql_require_primary_key')",
                    "connect")) {
    const std::string& value = variable[1];
    // wsrep_mode can list several modes, hence the substring search; the other two are plain
    // switches. If several settings apply, the message names the last one read.
    if (variable[0] == "wsrep_mode" && value.find("REQUIRED_PRIMARY_KEY") != std::string::npos) {
      setting = "wsrep_mode holds REQUIRED_PRIMARY_KEY";
    } else if (variable[0] != "wsrep_mode" && value == "ON") {
      setting = variable[0] + " is ON";
    }
  }
  if (setting.empty()) return;
  // The match is on text and case-sensitive: PRIMARY KEY anywhere in the statement counts as
  // having one.
  const auto keyless = std::find_if(statements.begin(), statements.end(), [](const std::string& sql) {
    return sql.starts_with("CREATE TABLE") && sql.find("PRIMARY KEY") == std::string::npos;
  });
  if (keyless == statements.end()) return;
  throw load_error("create: the server takes no table without a primary key (" + setting +
                   "), and " + word_after(*keyless, "CREATE TABLE") +
                   " has none: load into a server without that setting, or turn it off while it"
                   " loads");
}

}  // namespace tpccgen
