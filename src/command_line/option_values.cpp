#include "command_line/option_values.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "command_line/option_table.h"
#include "command_line/usage_error.h"
#include "command_line/whole_number.h"
#include "databases/registry.h"
#include "load/database_load.h"
#include "load/warehouse_partitions.h"
#include "output/size_estimate.h"

namespace tpccgen::command_line {

namespace {

std::bitset<k_table_count> parse_tables(std::string_view list) {
  std::bitset<k_table_count> chosen;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view name = list.substr(start, comma - start);
    const table_entry* table = find_table(name);
    if (table == nullptr) {
      throw usage_error(option_name(opt_tables), "unknown table '" + std::string(name) +
                                                     "'; expected a comma-separated list of " +
                                                     table_names());
    }
    chosen.set(table_index(*table));
    start = comma + 1;
  }
  return chosen;
}

void parse_shard(std::string_view text, run_options& options) {
  const std::size_t slash = text.find('/');
  const std::optional<int> index =
      slash == std::string_view::npos
          ? std::nullopt
          : parse_number<int>(text.substr(0, slash), 1, k_max_warehouses);
  const std::optional<int> count =
      slash == std::string_view::npos
          ? std::nullopt
          : parse_number<int>(text.substr(slash + 1), 1, k_max_warehouses);
  if (!index || !count || *index > *count) {
    throw usage_error(option_name(opt_shard),
                      "expected I/N with 1 <= I <= N <= W, got '" + std::string(text) + "'");
  }
  options.shard_index = *index;
  options.shard_count = *count;
}

std::bitset<3> parse_load_steps(std::string_view list) {
  constexpr std::string_view k_steps[] = {"create", "rows", "keys"};
  std::bitset<3> chosen;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view name = list.substr(start, comma - start);
    std::size_t index = 0;
    while (index < std::size(k_steps) && k_steps[index] != name) ++index;
    if (index == std::size(k_steps)) {
      throw usage_error(option_name(opt_load_step),
                        "unknown step '" + std::string(name) +
                            "'; expected a comma-separated list of create, rows, keys");
    }
    chosen.set(index);
    start = comma + 1;
  }
  return chosen;
}

}  // namespace

int number_option(int id, std::string_view text, int low, int high) {
  if (const auto value = parse_number<int>(text, low, high)) return *value;
  throw usage_error(option_name(id), "expected a whole number from " + std::to_string(low) +
                                         " to " + std::to_string(high) + ", got '" +
                                         std::string(text) + "'");
}

void apply_option(int id, const char* value, run_options& options) {
  const std::string_view text = value != nullptr ? value : "";
  switch (id) {
    case opt_output_dir:
      if (text.empty()) throw usage_error(option_name(id), "expected a directory, got ''");
      options.directory = text;
      break;
    case opt_warehouses:
      options.warehouses = number_option(id, text, 1, k_max_warehouses);
      break;
    case opt_seed:
      options.seed =
          parse_number<std::uint64_t>(text, 0, std::numeric_limits<std::uint64_t>::max());
      if (!options.seed) {
        throw usage_error(option_name(id),
                          "expected a whole number from 0 to 18446744073709551615, got '" +
                              std::string(text) + "'");
      }
      break;
    case opt_now:
      options.now = parse_local_time(text);
      if (!options.now) {
        throw usage_error(option_name(id),
                          "expected a local time \"YYYY-MM-DD HH:MM:SS\" that exists in this "
                          "time zone, from 1970-01-01 00:00:00 UTC to the end of 9998, got '" +
                              std::string(text) + "'");
      }
      break;
    case opt_tables:
      options.tables = parse_tables(text);
      break;
    case opt_shard:
      parse_shard(text, options);
      break;
    case opt_jobs:
      options.jobs = number_option(id, text, 1, k_max_jobs);
      break;
    case opt_rules:
      options.rules = find_rule_set(text);
      if (options.rules == nullptr) {
        throw usage_error(option_name(id),
                          "expected " + rule_set_names() + ", got '" + std::string(text) + "'");
      }
      break;
    case opt_compress:
      if (text == "zstd") {
        options.compression.kind = compression::zstd;
      } else if (text == "gzip") {
        options.compression.kind = compression::gzip;
      } else {
        throw usage_error(option_name(id),
                          "expected zstd or gzip, got '" + std::string(text) + "'");
      }
      break;
    case opt_progress:
      options.progress = progress_mode::on;
      break;
    case opt_no_progress:
      options.progress = progress_mode::off;
      break;
    case opt_quiet:
      options.quiet = true;
      break;
    case opt_verbose:
      options.verbose = true;
      break;
    case opt_load: {
      std::string reason;
      if (!database_target_known(text, reason)) {
        throw usage_error(option_name(id), reason);
      }
      options.load = text;
      break;
    }
    case opt_load_step:
      options.load_steps = parse_load_steps(text);
      break;
    case opt_resume:
      options.resume = true;
      break;
    case opt_load_range:
      options.load_range = number_option(id, text, 1, k_max_warehouses);
      break;
    case opt_reconnect_wait:
      options.reconnect_wait = number_option(id, text, 0, 86400);
      break;
    case opt_replace:
      options.replace = true;
      break;
    case opt_no_space_check:
      options.space_check = false;
      break;
    case opt_verify:
      options.verify = true;
      break;
    case opt_plan:
      options.plan = true;
      break;
    case opt_manifest:
      options.manifest = true;
      break;
    case opt_size:
      if (!parse_byte_size(text)) {
        throw usage_error(option_name(id),
                          "expected a number and its unit, nothing between: kB, MB, GB, TB "
                          "(powers of 1000), KiB, MiB, GiB, TiB (powers of 1024) or B, as in "
                          "100GB, got '" +
                              std::string(text) + "'");
      }
      options.size = text;
      break;
    case opt_foreign_keys:
      if (text != "yes" && text != "no") {
        throw usage_error(option_name(id), "expected yes or no, got '" + std::string(text) + "'");
      }
      options.foreign_keys = text == "yes";
      break;
    case opt_partitions: {
      const std::optional<int> count = parse_number<int>(text, 1, k_max_partitions);
      if (!count && text != "auto") {
        throw usage_error(option_name(id), "expected auto or a whole number from 1 to " +
                                               std::to_string(k_max_partitions) + ", got '" +
                                               std::string(text) + "'");
      }
      options.partitions = count ? *count : k_auto_partitions;
      break;
    }
    case opt_table_name:
      try {
        options.table_names.rename(text);
      } catch (const std::invalid_argument& error) {
        throw usage_error(option_name(id), error.what());
      }
      break;
    default:
      break;
  }
}

}  // namespace tpccgen::command_line
