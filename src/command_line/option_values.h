// The value of each option, read strictly into the run's options: every number checked for
// range, every name and form for what it may be. A value found wrong throws usage_error naming
// the option and what it accepts.
#pragma once

#include <string_view>

#include "command_line.h"

namespace tpccgen::command_line {

// Reads the value of option `id` (null for an option that takes none) into `options`.
// --help, --version and --compress-level are not read here: the first two end the parse, and
// the level is checked once --compress is known (apply_compression_level).
void apply_option(int id, const char* value, run_options& options);

// `text` as the whole number in [low, high] that option `id` takes.
int number_option(int id, std::string_view text, int low, int high);

}  // namespace tpccgen::command_line
