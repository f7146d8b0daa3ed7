// A libmariadb session of the direct load into MySQL or MariaDB, and its row stream: LOAD DATA
// LOCAL INFILE fed from the generator's blocks through the client library's local-infile
// handler, no file on disk. A failure is resumable when the server is gone or its disk full.
#pragma once

#include <memory>
#include <string>

#include "databases/mysql/load.h"
#include "databases/mysql/write_sets.h"
#include "load/parallel_streams.h"
#include "load/server_load.h"

namespace tpccgen {

// A new session to `target`, its timeouts lifted for the load's long statements and waits.
// Throws load_error "connect: <the client's message>".
std::unique_ptr<server_session> connect_mysql(const mysql_target& target);

// Whether `session`'s server is a node of a Galera cluster (wsrep_on); its sessions then read
// the cluster's writes committed before each statement (wsrep_sync_wait). REQUIRES: `session`
// came from connect_mysql(), as for the functions below.
bool mysql_in_cluster(const server_session& session);

// The server's number for the last failure of a statement of `session`, 0 after a success.
unsigned mysql_error_number(server_session& session);

// From now on a statement of `session` that the server ends as a deadlock is run again (a few
// times): for a session that runs each statement as a transaction of its own.
void mysql_retry_deadlocks(server_session& session);

// `table`'s rows streamed on `session` by the LOAD DATA `statement`; any warning of the server
// fails it. The stream takes blocks while they fit `room` (databases/mysql/write_sets.h).
std::unique_ptr<row_stream> mysql_load_stream(server_session& session, std::string table,
                                              std::string statement, const write_set_room& room);

}  // namespace tpccgen
