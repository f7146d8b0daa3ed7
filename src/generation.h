// One generation run: checks the output directory, fixes the seed and the clock, writes the
// chosen tables in their fixed order on the run's worker threads, and prints the progress lines.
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
