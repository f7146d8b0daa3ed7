#include "command_line/option_combinations.h"

#include <cstdint>
#include <string>

#include "command_line/option_table.h"
#include "command_line/usage_error.h"
#include "databases/registry.h"
#include "output/size_estimate.h"

namespace tpccgen::command_line {

void check_combine(const options_given& given, const run_options& options) {
  if (given.test(opt_combine)) {
    if (options.shard_directories.empty()) {
      throw usage_error(option_name(opt_combine),
                        "expected the shards' directories after the options, as in "
                        "tpccgen --combine -o all shard-*");
    }
    if (!given.test(opt_output_dir) || options.directory == k_standard_output) {
      throw usage_error(option_name(opt_combine),
                        "needs -o DIR, the directory that the combined files go to");
    }
    for (const option& entry : k_long_options) {
      const int id = entry.val;
      const bool taken = id == opt_combine || id == opt_output_dir || id == opt_tables ||
                         id == opt_jobs || id == opt_quiet || id == opt_manifest ||
                         id == opt_no_space_check;
      if (entry.name != nullptr && !taken && given.test(static_cast<std::size_t>(id))) {
        throw usage_error(option_name(id),
                          "--combine takes the settings from the shards' manifests, and only "
                          "-o, -t, -j, -q, --manifest and --no-space-check");
      }
    }
    return;
  }
  if (!options.manifest) return;
  const char* refusal = !options.load.empty()            ? "a load writes no files"
                        : options.verify || options.plan ? "it writes nothing here"
                        : options.directory == k_standard_output
                            ? "standard output has no directory to hold it"
                            : nullptr;
  if (refusal != nullptr) {
    throw usage_error(option_name(opt_manifest),
                      std::string("goes beside the files of a directory, and ") + refusal);
  }
}

void check_output(const run_options& options) {
  if (options.verify && (!options.seed || !options.now)) {
    throw usage_error(option_name(opt_verify),
                      "needs --seed and --now, which fix the rows it compares (a run's -v line "
                      "gives both)");
  }
  if (options.plan && options.verify) {
    throw usage_error(option_name(opt_plan), "--verify writes nothing already; choose one");
  }
  if (options.verify && options.directory == k_standard_output) {
    throw usage_error(option_name(opt_verify),
                      "checks the files of a directory or a database, not standard output; "
                      "name the directory with -o");
  }
  if (options.directory == k_standard_output && options.tables.count() != 1) {
    throw usage_error(option_name(opt_output_dir), "'-' writes one table to standard output, but " +
                                                       std::to_string(options.tables.count()) +
                                                       " tables are chosen; name the one with -t");
  }
}

void apply_compression_level(std::optional<int> level, run_options& options) {
  if (!level) return;
  if (options.compression.kind == compression::none) {
    throw usage_error(option_name(opt_compress_level), "needs --compress zstd or gzip");
  }
  const int highest = max_compression_level(options.compression.kind);
  if (*level > highest) {
    throw usage_error(option_name(opt_compress_level),
                      std::string("expected a whole number from 1 to ") + std::to_string(highest) +
                          " for " +
                          (options.compression.kind == compression::zstd ? "zstd" : "gzip") +
                          ", got " + std::to_string(*level));
  }
  options.compression.level = *level;
}

void check_load_options(const options_given& given, const run_options& options) {
  if (options.load.empty()) {
    for (const int id : {opt_load_step, opt_replace, opt_foreign_keys, opt_resume, opt_load_range,
                         opt_reconnect_wait, opt_table_name, opt_partitions}) {
      if (given.test(static_cast<std::size_t>(id))) {
        throw usage_error(option_name(id), "only a load takes it; add --load TARGET");
      }
    }
    return;
  }
  if (options.verify) {
    for (const int id : {opt_load_step, opt_replace, opt_foreign_keys, opt_partitions}) {
      if (given.test(static_cast<std::size_t>(id))) {
        throw usage_error(option_name(id), "--verify reads the database, it loads nothing");
      }
    }
    if (given.test(static_cast<std::size_t>(opt_table_name))) {
      throw usage_error(option_name(opt_table_name),
                        "--verify reads the tables under their own names only");
    }
  }
  // The record keeps the create step's seed and clock, which every later rows step must give
  // again: a seed drawn at random, or the live clock, cannot be.
  const bool rows_follow_apart =
      !has_step(options.load_steps, load_step::rows) || options.shard_count > 1;
  if (!options.verify && has_step(options.load_steps, load_step::create) && rows_follow_apart &&
      (!options.seed || !options.now)) {
    throw usage_error(option_name(opt_load_step),
                      "create, without the rows of every warehouse in the same run, records the "
                      "seed and the clock that each later rows step must give again: add --seed "
                      "and --now");
  }
  for (const int id :
       {opt_output_dir, opt_tables, opt_compress, opt_compress_level, opt_no_space_check}) {
    // A verify reads the tables -t chooses.
    if (given.test(static_cast<std::size_t>(id)) && !(options.verify && id == opt_tables)) {
      throw usage_error(option_name(id),
                        "a load writes no files and loads all nine tables; "
                        "leave it out with --load");
    }
  }
}

void choose_warehouses(const options_given& given, run_options& options) {
  if (!given.test(opt_size)) return;
  if (given.test(opt_warehouses)) {
    throw usage_error(option_name(opt_size), "takes the place of -w/--warehouses; give one");
  }
  const std::uint64_t bytes = *parse_byte_size(options.size);
  const auto files_of = [&](int warehouses) {
    return estimated_files_bytes(options.tables, options.rules->name, options.compression.kind, 1,
                                 warehouses);
  };
  if (files_of(k_max_warehouses + 1) <= bytes) {
    throw usage_error(option_name(opt_size),
                      "'" + options.size + "' is more than the files of the most warehouses, " +
                          std::to_string(k_max_warehouses) + " (about " +
                          byte_size_text(files_of(k_max_warehouses)) + ")");
  }
  options.warehouses = warehouses_within(bytes, options.tables, options.rules->name,
                                         options.compression.kind, k_max_warehouses);
  if (options.warehouses == 0) {
    throw usage_error(option_name(opt_size), "'" + options.size +
                                                 "' is less than the files of one warehouse "
                                                 "(about " +
                                                 byte_size_text(files_of(1)) + ")");
  }
}

void check_refused_options(const options_given& given, const run_options& options) {
  if (options.load.empty() || options.verify) return;
  const database_kind* kind = find_database_kind(options.load);
  if (kind == nullptr) return;  // the --load value was checked as it was read
  for (const refused_option& refused : kind->refused) {
    const int id = option_id(refused.option);
    if (id >= 0 && given.test(static_cast<std::size_t>(id))) {
      throw usage_error(option_name(id), std::string(refused.reason));
    }
  }
}

void check_partitions(const options_given& given, const run_options& options) {
  if (!given.test(opt_partitions) || options.verify) return;
  if (options.partitions > options.warehouses) {
    throw usage_error(option_name(opt_partitions),
                      "expected at most one partition per warehouse, W = " +
                          std::to_string(options.warehouses) + ", got " +
                          std::to_string(options.partitions));
  }
}

void check_shard_count(const run_options& options) {
  if (options.shard_count > options.warehouses) {
    throw usage_error(option_name(opt_shard),
                      "expected I/N with 1 <= I <= N <= W, got " +
                          std::to_string(options.shard_index) + "/" +
                          std::to_string(options.shard_count) +
                          " with W = " + std::to_string(options.warehouses));
  }
}

}  // namespace tpccgen::command_line
