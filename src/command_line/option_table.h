// The options tpccgen takes: their ids, the getopt tables that read them, and each option's
// name as messages show it. An option is an id here, an entry in k_long_options, a case in
// apply_option (option_values.h) and a paragraph of the help (help_text.cpp).
#pragma once

#include <getopt.h>

#include <bitset>
#include <string>
#include <string_view>

namespace tpccgen::command_line {

enum option_id : int {
  opt_output_dir = 'o',
  opt_warehouses = 'w',
  opt_seed = 's',
  opt_tables = 't',
  opt_jobs = 'j',
  opt_quiet = 'q',
  opt_verbose = 'v',
  opt_help = 'h',
  opt_version = 'V',
  opt_now = 256,
  opt_shard,
  opt_progress,
  opt_no_progress,
  opt_rules,
  opt_compress,
  opt_compress_level,
  opt_load,
  opt_load_step,
  opt_replace,
  opt_resume,
  opt_load_range,
  opt_no_space_check,
  opt_reconnect_wait,
  opt_verify,
  opt_foreign_keys,
  opt_table_name,
  opt_plan,
  opt_size,
  opt_partitions,
  opt_manifest,
  opt_combine,
};

// The options that appear on a command line, by id.
using options_given = std::bitset<512>;

// The most worker threads -j takes.
inline constexpr int k_max_jobs = 1024;

// A leading ':' makes getopt_long report a missing value apart from an unknown option.
inline constexpr const char* k_short_options = ":o:w:s:t:j:qvhV";

inline constexpr option k_long_options[] = {
    {"output-dir", required_argument, nullptr, opt_output_dir},
    {"warehouses", required_argument, nullptr, opt_warehouses},
    {"seed", required_argument, nullptr, opt_seed},
    {"now", required_argument, nullptr, opt_now},
    {"tables", required_argument, nullptr, opt_tables},
    {"shard", required_argument, nullptr, opt_shard},
    {"jobs", required_argument, nullptr, opt_jobs},
    {"rules", required_argument, nullptr, opt_rules},
    {"compress", required_argument, nullptr, opt_compress},
    {"compress-level", required_argument, nullptr, opt_compress_level},
    {"progress", no_argument, nullptr, opt_progress},
    {"no-progress", no_argument, nullptr, opt_no_progress},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"verbose", no_argument, nullptr, opt_verbose},
    {"load", required_argument, nullptr, opt_load},
    {"load-step", required_argument, nullptr, opt_load_step},
    {"replace", no_argument, nullptr, opt_replace},
    {"resume", no_argument, nullptr, opt_resume},
    {"load-range", required_argument, nullptr, opt_load_range},
    {"no-space-check", no_argument, nullptr, opt_no_space_check},
    {"reconnect-wait", required_argument, nullptr, opt_reconnect_wait},
    {"verify", no_argument, nullptr, opt_verify},
    {"foreign-keys", required_argument, nullptr, opt_foreign_keys},
    {"table-name", required_argument, nullptr, opt_table_name},
    {"plan", no_argument, nullptr, opt_plan},
    {"size", required_argument, nullptr, opt_size},
    {"partitions", required_argument, nullptr, opt_partitions},
    {"manifest", no_argument, nullptr, opt_manifest},
    {"combine", no_argument, nullptr, opt_combine},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// The option as a message names it: "-w/--warehouses" for one with a letter, "--now" for one
// without, "-x" for a letter that is no option.
std::string option_name(int id);

// The id of the option spelt `spelling` ("--partitions"); -1 for none.
int option_id(std::string_view spelling);

}  // namespace tpccgen::command_line
