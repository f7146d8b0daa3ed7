// What a MariaDB Galera cluster asks of the direct load into MySQL or MariaDB, beside what a
// single server asks: sessions that read the cluster's writes, not only their node's. Plain
// functions.
#pragma once

#include <mysql.h>

namespace tpccgen {

// Whether `connection`'s server is a node of a Galera cluster (wsrep_on); if so, the session
// from now on reads, before each statement that reads, every write the cluster committed
// before it (wsrep_sync_wait), whatever node committed it. False on a single server, and on
// MySQL, which has no such setting. Throws load_error "connect: <the server's message>".
bool read_cluster_writes(MYSQL* connection);

}  // namespace tpccgen
