#include "plan.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "databases/registry.h"
#include "generation.h"
#include "output/size_estimate.h"
#include "output/target_checks.h"
#include "verify/row_difference.h"

namespace tpccgen {

namespace {

// One line of the table: the name, then each figure right-aligned in its column.
void print_row(std::FILE* out, const std::string& name, std::uint64_t rows, std::uint64_t plain,
               const std::uint64_t* packed) {
  std::fprintf(out, "%-12s %16s %18s", name.c_str(), grouped(rows).c_str(), grouped(plain).c_str());
  if (packed != nullptr) std::fprintf(out, " %18s", grouped(*packed).c_str());
  std::fputc('\n', out);
}

// The database a load fills: about how big it grows, and the space free where it goes when
// that is a file here (an embedded database).
std::string database_disk_line(const run_options& options, const warehouse_span& span) {
  const database_kind* kind = find_database_kind(options.load);
  if (kind == nullptr) throw std::invalid_argument("--load: unknown kind of database");
  const std::uint64_t bytes =
      estimated_database_bytes(*kind, options.rules->name, span.first, span.last);
  std::string line =
      "Disk: the database takes about " + byte_size_text(bytes) + " once loaded with its keys";
  if (kind->file_of == nullptr) {
    line += " (as measured on ";
    line += kind->measured_on;
    line += "); the space free is the server's, not seen from here.";
    return line;
  }
  const std::filesystem::path file(kind->file_of(options.load));
  const std::string directory = file.has_parent_path() ? file.parent_path().string() : ".";
  const std::uint64_t available = free_bytes(directory);
  line += ", in " + directory + ", which has " + byte_size_text(available) + " free";
  return line + (bytes <= available ? "." : ": too little.");
}

// Where the files go and whether they fit there.
std::string disk_line(const run_options& options, std::uint64_t bytes) {
  if (options.directory == k_standard_output)
    return "Disk: none, the table goes to standard output.";
  const std::uint64_t available = free_bytes(options.directory);
  std::string line = "Disk: the files need about " + byte_size_text(bytes) + " in " +
                     options.directory + ", which has " + byte_size_text(available) + " free";
  if (bytes <= available) return line + ".";
  return line + ": too little, the run fails before writing (--no-space-check writes anyway).";
}

}  // namespace

int print_plan(const run_options& options, std::FILE* out) {
  const warehouse_span span =
      shard_warehouses(options.warehouses, options.shard_index, options.shard_count);
  const std::string_view rules = options.rules->name;
  const compression kind = options.compression.kind;
  const bool compresses = kind != compression::none;
  std::string disk;
  try {
    disk = !options.load.empty()
               ? database_disk_line(options, span)
               : disk_line(options, estimated_files_bytes(options.tables, rules, kind, span.first,
                                                          span.last));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tpccgen: %s\n", error.what());
    return k_exit_failure;
  }
  const std::string packing =
      compresses
          ? std::string(", ") + compression_name(kind) + " level " +
                std::to_string(options.compression.level) +
                (options.compression.level > 1 ? " (at level 1's ratios: it takes less)" : "")
          : std::string();
  std::fprintf(out,
               "Plan of warehouses %d..%d of W = %d (shard %d/%d), rules %s%s; nothing written\n",
               span.first, span.last, options.warehouses, options.shard_index, options.shard_count,
               std::string(rules).c_str(), packing.c_str());
  const std::string size_line = size_choice_line(options);
  if (!size_line.empty()) std::fprintf(out, "%s\n", size_line.c_str());
  std::fprintf(out, "%-12s %16s %18s", "table", "rows", "bytes");
  if (compresses)
    std::fprintf(out, " %18s", (std::string(compression_name(kind)) + " bytes").c_str());
  std::fputc('\n', out);
  std::uint64_t total_rows = 0;
  std::uint64_t total_plain = 0;
  std::uint64_t total_compressed = 0;
  for (std::size_t index = 0; index < k_table_count; ++index) {
    const table_entry& table = k_tables[index];
    if (!options.tables.test(index) || (!table.per_warehouse && span.first != 1)) continue;
    const std::uint64_t rows = estimated_table_rows(table, span.first, span.last);
    const std::uint64_t plain =
        estimated_table_bytes(table, rules, compression::none, span.first, span.last);
    const std::uint64_t packed = estimated_table_bytes(table, rules, kind, span.first, span.last);
    print_row(out, std::string(table.name), rows, plain, compresses ? &packed : nullptr);
    total_rows += rows;
    total_plain += plain;
    total_compressed += packed;
  }
  print_row(out, "total", total_rows, total_plain, compresses ? &total_compressed : nullptr);
  std::fprintf(out, "%s\n", disk.c_str());
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    std::fprintf(stderr, "tpccgen: stdout: %s\n", std::strerror(errno));
    return k_exit_failure;
  }
  return k_exit_success;
}

std::string size_choice_line(const run_options& options) {
  if (options.size.empty()) return {};
  const auto files_of = [&](int warehouses) {
    return grouped(estimated_files_bytes(options.tables, options.rules->name,
                                         options.compression.kind, 1, warehouses));
  };
  return "--size " + options.size + ": W = " + std::to_string(options.warehouses) +
         ", whose files take about " + files_of(options.warehouses) +
         " bytes (W = " + std::to_string(options.warehouses + 1) + ": " +
         files_of(options.warehouses + 1) + ")";
}

}  // namespace tpccgen
