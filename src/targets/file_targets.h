// The targets that write text: the files of a directory, each committed whole, with their
// completion lines; and standard output (-o -).
#pragma once

#include <memory>

#include "command_line.h"
#include "generation.h"
#include "output/row_format.h"
#include "targets/run_target.h"

namespace tpccgen {

// The files of the chosen tables in the directory of `options`, for warehouses `span`, in
// `format`. Keeps references to its arguments.
std::unique_ptr<run_target> files_target(const run_options& options, const warehouse_span& span,
                                         const row_format& format);
// The one chosen table to standard output. Keeps a reference to `options`.
std::unique_ptr<run_target> standard_output_target(const run_options& options);

}  // namespace tpccgen
