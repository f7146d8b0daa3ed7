#include <cstdio>
#include <cstdlib>
#include <memory>

#include "output/file_sink.h"
#include "progress.h"
#include "table_writer.h"
#include "tables/name_address.h"
#include "tables/tables.h"

namespace tpccgen {

namespace {

void write_warehouse_block(const block_key& key, csv_cursor& out) {
  out.integer(key.warehouse);          // w_id
  write_name_address_tax(out);         // w_name .. w_zip, w_tax
  out.real(uniform_real(1000, 5000));  // w_ytd
  out.end_row();
}

constexpr table_layout k_warehouse_table{
    .id = 1,
    .file_name = "warehouse.csv",
    .header = "w_id,w_name,w_street_1,w_street_2,w_city,w_state,w_zip,w_tax,w_ytd",
    .per_warehouse = true,
    .blocks = 1,
    .typical_block_rows = 1,
    .max_block_rows = 1,
    .max_row_bytes = row_bytes_bound(2 + k_name_address_fields, k_name_address_chars),
    .write_block = write_warehouse_block,
};

// "File saved at: <canonical path>" on stdout, or the failure to resolve it on stderr.
void report_saved_path(const std::string& path, progress_meter* progress) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (resolved) {
    print_console_line(progress, ("File saved at: " + std::string(resolved.get())).c_str());
  } else {
    std::fputs("Failed to resolve absolute path\n", stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void generate_warehouse(const run_settings& run) {
  write_table(run, k_warehouse_table);
  if (!run.quiet)
    report_saved_path(table_path(run.directory, k_warehouse_table.file_name), run.progress);
}

}  // namespace tpccgen
