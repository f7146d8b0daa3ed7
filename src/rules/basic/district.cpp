#include "rules/basic/name_address.h"
#include "rules/basic/tables.h"
#include "table_writer.h"

namespace tpccgen {

namespace {

// One block per warehouse: its ten districts.
void write_district_block(const block_key& key, csv_cursor& out) {
  for (std::uint32_t district = 1; district <= k_districts_per_warehouse; ++district) {
    out.integer(district);                                          // d_id
    out.integer(key.warehouse);                                     // d_w_id
    write_name_address_tax(out);                                    // d_name .. d_zip, d_tax
    out.real(uniform_real(10000, 30000));                           // d_ytd
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 3001)));  // d_next_o_id
    out.end_row();
  }
}

}  // namespace

const block_layout basic_district_blocks{
    .blocks = 1,
    .typical_block_rows = k_districts_per_warehouse,
    .max_block_rows = k_districts_per_warehouse,
    .coins_per_warehouse = 0,
    .write_block = write_district_block,
};

}  // namespace tpccgen
