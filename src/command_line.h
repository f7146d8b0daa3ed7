// The command line: what a run is asked to do, read strictly. Every number is checked for
// range and every value for form before the run touches a file. Its parts are in
// command_line/: the option table, each option's value, the rules between options, the help
// text, the settings line and the local time text.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/database_load.h"
#include "load/table_name_map.h"
#include "output/compressed.h"
#include "rules/rule_set.h"
#include "tables/registry.h"

namespace tpccgen {

inline constexpr const char* k_default_directory =
    "/home/marvo/Desktop/tallowmere/src/test/performance_test/table_data/";
// The output directory that stands for standard output.
inline constexpr std::string_view k_standard_output = "-";
inline constexpr int k_default_warehouses = 20;
inline constexpr int k_max_warehouses = 100000;

enum class progress_mode { automatic, on, off };

struct run_options {
  std::string directory = k_default_directory;  // k_standard_output: stdout, one table
  int warehouses = k_default_warehouses;
  std::optional<std::uint64_t> seed;  // nullopt: one value from the random device
  std::optional<std::time_t> now;     // nullopt: the live clock, read at every draw
  std::bitset<k_table_count> tables = std::bitset<k_table_count>().set();  // by k_tables
  int shard_index = 1;  // this run writes shard shard_index of shard_count
  int shard_count = 1;
  int jobs = 0;  // 0: as many as the CPUs this process may use
  const rule_set* rules = &rule_sets().front();
  compression_settings compression;
  progress_mode progress = progress_mode::automatic;
  bool quiet = false;
  bool verbose = false;  // print the run's settings on stderr before it starts
  std::string load;      // --load: the database to load into; empty: write files
  std::bitset<3> load_steps = std::bitset<3>().set();  // create, rows, keys (load_step order)
  bool replace = false;      // --replace: the load drops the nine tables it replaces
  bool resume = false;       // --resume: the load goes on with the staging area a stopped one left
  int load_range = 10;       // --load-range: warehouses per committed range of a direct load
  bool space_check = true;   // files fail at once when their file system lacks the room
  int reconnect_wait = 60;   // --reconnect-wait: seconds a load waits for a lost server
  bool verify = false;       // --verify: compare the files or the database with what is generated
  bool foreign_keys = true;  // --foreign-keys: the load builds the foreign keys
  table_name_map table_names;  // --table-name: the names the load gives the tables
  bool plan = false;           // --plan: print what the run would write instead of writing it
  std::string size;            // --size as given, which chose `warehouses`; empty: -w did
  // --partitions: the partitions of each table keyed by warehouse; 0: none, k_auto_partitions:
  // as many as W and the jobs make worthwhile.
  int partitions = 0;
  bool manifest = false;  // --manifest: a manifest beside the files, for --combine
  // --combine: the shards' directories, whose files are combined into `directory`; empty: a run
  // that generates.
  std::vector<std::string> shard_directories;
};

// Reads argv into `options`. Returns -1 to go on with the run, or the status to exit with:
// 0 after --help or --version (printed on `out`; 1 when `out` cannot take them, reported on
// `err`), 2 after a usage error, which it reports on
// `err` as one line naming the option and what it accepts, then a hint to --help.
int parse_command_line(int argc, char* argv[], run_options& options, std::FILE* out,
                       std::FILE* err);

// The run's settings as a command line that repeats it: the options given, with the seed,
// the clock (`clock`, pinned or the live clock's start), the shard, the tables, the jobs and
// the rules spelled out, and a comment naming the version and whether the clock was live.
// One line; every value quoted for a POSIX shell where it needs it.
std::string settings_line(const run_options& options, std::uint64_t seed, std::time_t clock,
                          int jobs);

// `clock` as "YYYY-MM-DD HH:MM:SS" in local time; empty when it has none.
std::string local_time_text(std::time_t clock);

// Parses "YYYY-MM-DD HH:MM:SS" as a local time that exists in the process's time zone.
std::optional<std::time_t> parse_local_time(std::string_view text);

}  // namespace tpccgen
