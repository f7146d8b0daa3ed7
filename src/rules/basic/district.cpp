#include "rules/basic/name_address.h"
#include "rules/basic/tables.h"
#include "rules/key_loops.h"

namespace tpccgen::basic {

namespace {

// One block per warehouse: its ten districts.
void write_district_block(const block_key& key, row_cursor& out) {
  district_rows(key, out, [&] {
    write_name_address_tax(out);                                    // d_name .. d_zip, d_tax
    out.real(uniform_real(10000, 30000));                           // d_ytd
    out.integer(static_cast<std::uint32_t>(uniform_int(1, 3001)));  // d_next_o_id
  });
}

}  // namespace

const block_layout district_blocks = layout_of(cuts::district, write_district_block);

}  // namespace tpccgen::basic
