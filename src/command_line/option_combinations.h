// The rules between options, applied once every option is read, in the order
// parse_command_line calls them: which options go together, and what --size and
// --compress-level settle. Each throws usage_error naming the option at fault.
#pragma once

#include <optional>

#include "command_line.h"
#include "command_line/option_table.h"

namespace tpccgen::command_line {

// --combine needs the shards' directories and -o, and takes few other options; --manifest
// goes with the files of a run or of --combine only.
void check_combine(const options_given& given, const run_options& options);

// --verify needs --seed and --now, and neither --plan nor standard output; standard output
// takes one table.
void check_output(const run_options& options);

// A compression level (`level`, from --compress-level) needs a compression, within whose range
// it must be; it becomes options.compression.level.
void apply_compression_level(std::optional<int> level, run_options& options);

// Options that only a load takes, options that only files take, and those a verify of a
// database refuses.
void check_load_options(const options_given& given, const run_options& options);

// --size in place of -w: the largest W whose files take at most the size.
void choose_warehouses(const options_given& given, run_options& options);

// The options that a load's kind of database refuses (databases/registry.h).
void check_refused_options(const options_given& given, const run_options& options);

// --partitions: at most one per warehouse.
void check_partitions(const options_given& given, const run_options& options);

// --shard I/N needs N <= W, known only once -w or --size is read.
void check_shard_count(const run_options& options);

}  // namespace tpccgen::command_line
