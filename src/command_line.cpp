#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <optional>
#include <string>

#include "command_line/help_text.h"
#include "command_line/option_combinations.h"
#include "command_line/option_table.h"
#include "command_line/option_values.h"
#include "command_line/usage_error.h"
#include "databases/target_passwords.h"
#include "output/compressed.h"

namespace tpccgen {

int parse_command_line(int argc, char* argv[], run_options& options, std::FILE* out,
                       std::FILE* err) {
  using namespace command_line;
  std::optional<int> level;  // --compress-level, checked against --compress once both are read
  opterr = 0;
  optind = 0;  // glibc: start afresh, so the parser can be called more than once
  try {
    options_given given;
    for (;;) {
      int long_index = -1;
      const int id = getopt_long(argc, argv, k_short_options, k_long_options, &long_index);
      if (id == -1) break;
      if (id == opt_help) return print_help(out, err);
      if (id == opt_version) return print_version(out, err);
      if (id == ':') throw usage_error(option_name(optopt), "missing value");
      if (id == '?') {
        const std::string argument = argv[optind - 1];
        // optopt is 0 for an unknown long option, the option's id for a known long option
        // given a value it does not take, the letter for an unknown short option.
        if (optopt != 0 && argument.starts_with("--")) {
          throw usage_error(option_name(optopt), "takes no value, got '" + argument + "'");
        }
        throw usage_error(optopt != 0 ? std::string{'-', static_cast<char>(optopt)} : argument,
                          "unknown option");
      }
      given.set(static_cast<std::size_t>(id));
      if (id == opt_compress_level) {
        level = number_option(id, optarg, k_min_compression_level,
                              std::max(max_compression_level(compression::zstd),
                                       max_compression_level(compression::gzip)));
        continue;
      }
      apply_option(id, optarg, options);
      // The password stays readable to other users in the process's arguments unless wiped
      // there; the options hold their own copy.
      if (id == opt_load) wipe_passwords(optarg);
    }
    for (; optind < argc; ++optind) {
      if (!given.test(opt_combine)) {
        throw usage_error(argv[optind],
                          "unexpected argument; tpccgen takes options only, but for the "
                          "directories of --combine");
      }
      if (*argv[optind] == '\0') {
        throw usage_error(option_name(opt_combine), "expected a directory, got ''");
      }
      options.shard_directories.emplace_back(argv[optind]);
    }
    check_combine(given, options);
    check_output(options);
    apply_compression_level(level, options);
    check_load_options(given, options);
    choose_warehouses(given, options);
    check_shard_count(options);
    check_refused_options(given, options);
    check_partitions(given, options);
  } catch (const usage_error& error) {
    return error.report(err);
  }
  return -1;
}

}  // namespace tpccgen
