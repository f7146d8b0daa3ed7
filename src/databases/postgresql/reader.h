// PostgreSQL read back through libpq: a session per table, in a read-only repeatable-read
// transaction, its rows streamed with COPY (SELECT ... ORDER BY key) TO STDOUT in the text
// format; the column types from the statement's result description. Only SELECT is needed.
// A database_reader (verify/database_rows.h) for --verify.
#pragma once

#include <memory>
#include <string>

#include "verify/database_rows.h"

namespace tpccgen {

// Connects to the database `target` names, as --load takes it, for reading only. Throws
// load_error.
std::unique_ptr<database_reader> open_postgresql_reader(const std::string& target);

}  // namespace tpccgen
