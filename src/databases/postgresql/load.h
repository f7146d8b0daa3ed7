// The direct load into PostgreSQL 15 or later through libpq, as a dialect of the server load
// (server_load.h). The tables are created in the staging schema tpccgen_staging and filled
// over several sessions per large table with COPY, each range committed with its load record.
// Run whole (a failure then drops the staging schema), a table's sessions go on, once its rows
// are in, to build its primary key, its statistics and its foreign keys (added NOT VALID, then
// validated; keys.h) while other tables still stream; run in steps, the keys step
// builds them all. Then one short transaction moves the nine tables into the connection's
// current schema (dropping the old ones first under --replace) and drops the staging schema.
//
// Connection settings come from libpq as usual: the URI or "key=value" string, PG* variables,
// ~/.pgpass, sslmode. Nothing of them is printed. One postgresql load is driven from one
// thread; its sinks are opened from any.
#pragma once

#include <memory>

#include "load/database_load.h"

namespace tpccgen {

std::unique_ptr<database_load> open_postgresql_load(const load_settings& settings);

}  // namespace tpccgen
