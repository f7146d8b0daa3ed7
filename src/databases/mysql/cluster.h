// What a MariaDB Galera cluster asks of the direct load into MySQL or MariaDB, beside what a
// single server asks: sessions that read the cluster's writes, not only their node's; and
// tables with primary keys, which a cluster (and a server) may require. Plain functions.
#pragma once

#include <mysql.h>

#include <string>
#include <vector>

#include "load/server_load.h"

namespace tpccgen {

// Whether `connection`'s server is a node of a Galera cluster (wsrep_on); if so, the session
// from now on reads, before each statement that reads, every write the cluster committed
// before it (wsrep_sync_wait), whatever node committed it. False on a single server, and on
// MySQL, which has no such setting. Throws load_error "connect: <the server's message>".
bool read_cluster_writes(MYSQL* connection);

// A server may refuse tables without a primary key (wsrep_mode REQUIRED_PRIMARY_KEY,
// innodb_force_primary_key, sql_require_primary_key); the benchmark population's history has
// none, by design. Throws load_error "create: ..." naming the first of the CREATE TABLE
// `statements` without one and the setting, when `session`'s server refuses such tables.
void refuse_keyless_tables(server_session& session, const std::vector<std::string>& statements);

}  // namespace tpccgen
