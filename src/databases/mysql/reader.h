// MySQL and MariaDB read back through libmariadb: a session per table, in a read-only
// transaction with a consistent snapshot, its rows streamed (mysql_use_result) from SELECT ...
// ORDER BY key; the column types from the result's fields. Only SELECT is needed.
// A database_reader (verify/database_rows.h) for --verify.
#pragma once

#include <memory>
#include <string>

#include "verify/database_rows.h"

namespace tpccgen {

// Connects to the database `target` names, as --load takes it, for reading only. Throws
// load_error.
std::unique_ptr<database_reader> open_mysql_reader(const std::string& target);

}  // namespace tpccgen
