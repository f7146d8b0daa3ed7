// Checks table files against the rows a run's options generate, nothing written: each chosen
// table's blocks are generated as a run generates them and compared with the file's bytes on
// the run's workers (a plain file read at each block's place, a compressed one decompressed in
// order), the tables side by side. The first difference of each table is named by its key and
// column.
#pragma once

#include <string>

#include "command_line.h"
#include "run_settings.h"
#include "tables/registry.h"
#include "verify/verdict.h"

namespace tpccgen {

// The verdict on the file of `table` in run.directory, compressed as `kind` says. Throws
// file_error when the file cannot be read, table_cancelled when stopped from outside.
table_verdict verify_table_file(const run_settings& run, const table_entry& table,
                                compression kind);

// Checks every table the options choose (the item table only in the first shard) on `jobs`
// workers and prints one line per table. Returns 0 when every file holds what is generated, 1
// when one differs; throws what verify_table_file throws.
int verify_files(const run_options& options, const run_settings& run, int jobs);

}  // namespace tpccgen
