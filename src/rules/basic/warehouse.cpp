#include "rules/basic/name_address.h"
#include "rules/basic/tables.h"
#include "rules/key_loops.h"

namespace tpccgen::basic {

namespace {

void write_warehouse_block(const block_key& key, row_cursor& out) {
  out.integer(key.warehouse);          // w_id
  write_name_address_tax(out);         // w_name .. w_zip, w_tax
  out.real(uniform_real(1000, 5000));  // w_ytd
  out.end_row();
}

}  // namespace

const block_layout warehouse_blocks = layout_of(cuts::warehouse, write_warehouse_block);

}  // namespace tpccgen::basic
