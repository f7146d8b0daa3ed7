#include "rules/basic/name_address.h"
#include "rules/basic/tables.h"
#include "table_writer.h"

namespace tpccgen {

namespace {

void write_warehouse_block(const block_key& key, csv_cursor& out) {
  out.integer(key.warehouse);          // w_id
  write_name_address_tax(out);         // w_name .. w_zip, w_tax
  out.real(uniform_real(1000, 5000));  // w_ytd
  out.end_row();
}

}  // namespace

const block_layout basic_warehouse_blocks{
    .blocks = 1,
    .typical_block_rows = 1,
    .max_block_rows = 1,
    .coins_per_warehouse = 0,
    .write_block = write_warehouse_block,
};

}  // namespace tpccgen
