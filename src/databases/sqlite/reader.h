// SQLite read back: the file opened read-only, a connection per table, each table's rows read
// in one read transaction with SELECT ... ORDER BY key. SQLite keeps a type per value, so each
// field's kind is its value's: INTEGER, REAL, TEXT.
// A database_reader (verify/database_rows.h) for --verify.
#pragma once

#include <memory>
#include <string>

#include "verify/database_rows.h"

namespace tpccgen {

// Connects to the database `target` names, as --load takes it, for reading only. Throws
// load_error.
std::unique_ptr<database_reader> open_sqlite_reader(const std::string& target);

}  // namespace tpccgen
