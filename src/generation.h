// One generation run: picks the run's target (files, standard output, a database) and has it
// checked, fixes the seed and the clock, prints the settings and the progress bar, sets up the
// process's cleanups, then has the target write the chosen tables (or verifies them) and
// prints the target's final line.
#pragma once

#include "command_line.h"

namespace tpccgen {

// The exit statuses of a run.
inline constexpr int k_exit_success = 0;
inline constexpr int k_exit_failure = 1;
inline constexpr int k_exit_usage = 2;

// The warehouses first..last that shard `index` of `count` writes: contiguous ranges, in order,
// that differ in size by one at most and together cover 1..warehouses.
struct warehouse_span {
  int first;
  int last;
};
warehouse_span shard_warehouses(int warehouses, int index, int count);

// Runs the generation and returns its exit status. Failures are reported on stderr as
// "tpccgen: <path>: <reason>"; tables finished before a failure stay complete.
int run_generation(const run_options& options);

}  // namespace tpccgen
