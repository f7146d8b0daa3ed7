#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "command_line.h"
#include "databases/registry.h"

namespace tpccgen {

namespace {

// `text` as one word for a shell: as it is when it holds no character the shell reads, else in
// single quotes, or, when it holds a control character, which a terminal would act on, in
// $'...' with escapes (read by bash, ksh and zsh, not by dash).
std::string shell_word(std::string_view text) {
  constexpr std::string_view k_plain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.,:=+-@%";
  if (!text.empty() && text.find_first_not_of(k_plain) == std::string_view::npos) {
    return std::string(text);
  }
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  std::string word = control ? "$'" : "'";
  for (const char c : text) {
    if (control && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\' || c == '\'')) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      word += escape;
    } else if (!control && c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace

std::string settings_line(const run_options& options, std::uint64_t seed, std::time_t clock,
                          int jobs) {
  const std::string time_text = local_time_text(clock);
  std::string tables;
  for (std::size_t table = 0; table < k_table_count; ++table) {
    if (!options.tables.test(table)) continue;
    if (!tables.empty()) tables += ',';
    tables += k_tables[table].name;
  }
  // A load's target is shown without its password.
  const std::string destination =
      options.load.empty() ? "-o " + shell_word(options.directory)
                           : "--load " + shell_word(target_without_password(options.load));
  std::string line = "tpccgen " + destination + " -w " + std::to_string(options.warehouses) +
                     " -s " + std::to_string(seed) + " --now " + shell_word(time_text) +
                     " --shard " + std::to_string(options.shard_index) + "/" +
                     std::to_string(options.shard_count) +
                     (options.load.empty() || options.verify ? " -t " + tables : std::string()) +
                     " -j " + std::to_string(jobs);
  if (!options.load.empty() && !options.verify) {
    std::string steps;
    constexpr const char* k_step_names[] = {"create", "rows", "keys"};
    for (std::size_t step = 0; step < options.load_steps.size(); ++step) {
      if (options.load_steps.test(step))
        steps += std::string(steps.empty() ? "" : ",") + k_step_names[step];
    }
    line += " --load-step " + steps + (options.replace ? " --replace" : "") +
            (options.foreign_keys ? "" : " --foreign-keys no") + options.table_names.as_options() +
            (options.resume ? " --resume" : "") + " --load-range " +
            std::to_string(options.load_range);
    if (options.partitions == k_auto_partitions) line += " --partitions auto";
    if (options.partitions > 0) line += " --partitions " + std::to_string(options.partitions);
  }
  line += " --rules " + std::string(options.rules->name);
  if (options.compression.kind != compression::none) {
    line += std::string(" --compress ") +
            (options.compression.kind == compression::zstd ? "zstd" : "gzip") +
            " --compress-level " + std::to_string(options.compression.level);
  }
  if (options.verify) line += " --verify";
  line += std::string("  # tpccgen ") + TPCCGEN_VERSION +
          (options.now ? ", clock pinned" : ", live clock from its start, pinned here");
  return line;
}

}  // namespace tpccgen
