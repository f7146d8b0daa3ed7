#include "rules/basic/tables.h"
#include "rules/key_loops.h"

namespace tpccgen::basic {

namespace {

void write_customer_block(const block_key& key, row_cursor& out) {
  customer_rows(key, out, [&](std::uint32_t /*customer*/) {
    out.draw_text(10);                                            // c_first
    out.draw_text(2);                                             // c_middle
    out.draw_text(10);                                            // c_last
    out.draw_text(20);                                            // c_street_1
    out.draw_text(20);                                            // c_street_2
    out.draw_text(10);                                            // c_city
    out.draw_text(2);                                             // c_state
    out.draw_text(8);                                             // c_zip
    out.draw_text(16);                                            // c_phone
    out.draw_date();                                              // c_since
    out.credit_coin_slot();                                       // c_credit
    out.real(uniform_real(1000, 50000));                          // c_credit_lim
    out.real(uniform_real(0, 10));                                // c_discount
    out.real(uniform_real(0, 5000));                              // c_balance
    out.real(uniform_real(0, 5000));                              // c_ytd_payment
    out.integer(static_cast<std::uint32_t>(uniform_int(0, 10)));  // c_payment_cnt
    out.integer(static_cast<std::uint32_t>(uniform_int(0, 10)));  // c_delivery_cnt
    out.draw_text(50);                                            // c_data
  });
}

void write_history_block(const block_key& key, row_cursor& out) {
  history_rows(key, out, [&] {
    out.draw_date();                  // h_date
    out.real(uniform_real(0, 5000));  // h_amount
    out.draw_text(50);                // h_data
  });
}

}  // namespace

// A credit coin per customer.
const block_layout customer_blocks =
    layout_of(cuts::customer, write_customer_block,
              std::uint64_t{k_districts_per_warehouse} * k_customers_per_district);
const block_layout history_blocks = layout_of(cuts::history, write_history_block);

}  // namespace tpccgen::basic
