// The direct load into an SQLite database file through SQLite's C library. One connection
// writes every row through one prepared INSERT per table, fed by the parallel generator: the
// tables' writers take turns at it, a block at a time. A load that creates the tables builds
// the whole database under a hidden temporary name beside the target, with journal and syncs
// off, in one transaction; after the last step the file is renamed into place, so a failed
// run never leaves a half-loaded database. A rows or keys step alone opens the existing file
// and runs in one transaction of its own, which SQLite's journal makes all or nothing.
//
// An embedded database's load is built of parts another one can reuse: the staging file
// renamed into place (databases/sqlite/staging.h), the row encoder that turns the text blocks
// into typed values on the generator's threads (load/typed_rows.h), and a table sink per range
// that binds them (databases/sqlite/table_sink.h); this file holds the steps and the
// foreign-key checks.
//
// One sqlite_load is driven from one thread; its sinks are used from any, one at a time.
#pragma once

#include <memory>

#include "load/database_load.h"

namespace tpccgen {

std::unique_ptr<database_load> open_sqlite_load(const load_settings& settings);

}  // namespace tpccgen
