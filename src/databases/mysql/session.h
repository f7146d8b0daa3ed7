// A libmariadb session of the direct load into MySQL or MariaDB, and its row stream: LOAD DATA
// LOCAL INFILE fed from the generator's blocks through the client library's local-infile
// handler, no file on disk. A failure is resumable when the server is gone or its disk full.
#pragma once

#include <memory>
#include <string>

#include "databases/mysql/load.h"
#include "load/parallel_streams.h"
#include "load/server_load.h"

namespace tpccgen {

// A new session to `target`, its timeouts lifted for the load's long statements and waits.
// Throws load_error "connect: <the client's message>".
std::unique_ptr<server_session> connect_mysql(const mysql_target& target);

// `table`'s rows streamed on `session` by the LOAD DATA `statement`; any warning of the server
// fails it. REQUIRES: `session` came from connect_mysql().
std::unique_ptr<row_stream> mysql_load_stream(server_session& session, std::string table,
                                              std::string statement);

}  // namespace tpccgen
