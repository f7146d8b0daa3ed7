// A libpq session of the direct load into PostgreSQL, and its row stream: COPY ... FROM STDIN
// fed from the generator's blocks, converted to the binary format. A failure is resumable when
// the connection is gone or going (SQLSTATE class 08, 57P) or the server lacks a resource
// (class 53).
#pragma once

#include <memory>
#include <string>

#include "databases/postgresql/binary_rows.h"
#include "load/parallel_streams.h"
#include "load/server_load.h"

namespace tpccgen {

// A new session to `target`, its timeouts lifted for the load's long statements and waits,
// its notices below warnings silenced. Throws load_error "connect: <libpq's message>".
std::unique_ptr<server_session> connect_postgresql(const std::string& target);

// The functions below REQUIRE a `session` that connect_postgresql() gave.

// `name` as a quoted identifier for the session's server.
std::string postgresql_identifier(server_session& session, const std::string& name);
// From now on the session's commits wait neither for the disk nor for standbys
// (synchronous_commit off): for a transaction whose loss a crash or a failover may take, as the
// load record then lacks it too.
void postgresql_commit_without_standbys(server_session& session, const std::string& step);
// Ends a transaction left open or failed; quietly, as the connection may be gone.
void postgresql_roll_back(server_session& session);
// `table`'s rows (named `table` in messages, `identifier` in SQL) streamed by one COPY on
// `session` in the binary format, as `rows` converts them, inside the transaction it is in.
// `frozen`: COPY ... FREEZE, which REQUIRES that this transaction created or truncated the
// table.
std::unique_ptr<row_stream> postgresql_copy_stream(server_session& session, std::string table,
                                                   std::string identifier,
                                                   std::shared_ptr<const pg_binary_rows> rows,
                                                   bool frozen = false);

}  // namespace tpccgen
