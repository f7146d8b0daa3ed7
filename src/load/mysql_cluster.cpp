/*
 * Checks whether the connected server reports wsrep_on as ON, and if so makes this session's reads
 * wait for cluster writes; client errors are thrown as load_error.
 */
#include "load/mysql_cluster.h"

#include <string>
#include <string_view>

#include "load/load_error.h"

namespace tpccgen {

namespace {

[[noreturn]] void fail(MYSQL* connection) {
  throw load_error(std::string("connect: ") + mysql_error(connection));
}

void run(MYSQL* connection, std::string_view sql) {
  if (mysql_real_query(connection, sql.data(), sql.size()) != 0) fail(connection);
  if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
  // A null result is normal for a statement that returns no rows, such as SET, so only the error
  // number tells that from a failed fetch.
  if (mysql_errno(connection) != 0) fail(connection);
}

}  // namespace

bool read_cluster_writes(MYSQL* connection) {
  constexpr std::string_view query = "SHOW VARIABLES LIKE 'wsrep_on'";
  if (mysql_real_query(connection, query.data(), query.size()) != 0) fail(connection);
  MYSQL_RES* result = mysql_store_result(connection);
  if (result == nullptr) fail(connection);
  const MYSQL_ROW row = mysql_fetch_row(result);
  // A server without this variable returns no row, which counts as off. The row points into the
  // result, so compare before freeing it.
  const bool on = row != nullptr && row[1] != nullptr && std::string_view(row[1]) == "ON";
  mysql_free_result(result);
  // Reads wait for the cluster's writes (bit 1); the server's other waits stay.
  if (on) run(connection, "SET SESSION wsrep_sync_wait = @@global.wsrep_sync_wait | 1");
  return on;
}

}  // namespace tpccgen
