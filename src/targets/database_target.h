// The direct load as a run's target: the load's steps (create, rows, keys) on the database that
// --load names, the rows of each table range by range through the load's sinks, and the wait
// for a lost server.
#pragma once

#include <memory>

#include "command_line.h"
#include "output/row_format.h"
#include "targets/run_target.h"

namespace tpccgen {

// The load of `options`, its rows in `format`. Keeps references to its arguments.
std::unique_ptr<run_target> database_target(const run_options& options, const row_format& format);

}  // namespace tpccgen
