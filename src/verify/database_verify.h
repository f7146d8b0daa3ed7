// Checks a database against the rows a run's options generate, nothing written: each chosen
// table is read in key order on a connection of its own while its blocks are generated on the
// run's workers, and compared row by row, value by value (verify/typed_values.h), the tables
// side by side. For the benchmark population (--rules tpcc) the consistency conditions of
// schema/tpcc/consistency.sql are then checked, each one that fails named.
#pragma once

#include "command_line.h"
#include "run_settings.h"

namespace tpccgen {

// Prints one line per table and, under --rules tpcc, one per consistency condition broken (or
// one saying all hold). Returns 0 when everything matches, 1 otherwise; throws load_error.
int verify_database(const run_options& options, const run_settings& run, int jobs);

}  // namespace tpccgen
