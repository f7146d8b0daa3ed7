#include "rules/basic/tables.h"
#include "table_writer.h"

namespace tpccgen {

namespace {

// Block b of a warehouse holds customers 1000(b mod 3) + 1 .. + 1000 of district b / 3 + 1.
void write_customer_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t district = key.index / k_customer_blocks_per_district + 1;
  const std::uint32_t first =
      key.index % k_customer_blocks_per_district * k_customers_per_block + 1;
  for (std::uint32_t customer = first; customer < first + k_customers_per_block; ++customer) {
    out.integer(customer);                                        // c_id
    out.integer(district);                                        // c_d_id
    out.integer(key.warehouse);                                   // c_w_id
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
    out.end_row();
  }
}

// One block per district: one payment per customer.
void write_history_block(const block_key& key, csv_cursor& out) {
  const std::uint32_t district = key.index + 1;
  for (std::uint32_t customer = 1; customer <= k_customers_per_district; ++customer) {
    out.integer(customer);            // h_c_id
    out.integer(district);            // h_c_d_id
    out.integer(key.warehouse);       // h_c_w_id
    out.integer(district);            // h_d_id
    out.integer(key.warehouse);       // h_w_id
    out.draw_date();                  // h_date
    out.real(uniform_real(0, 5000));  // h_amount
    out.draw_text(50);                // h_data
    out.end_row();
  }
}

}  // namespace

const block_layout basic_customer_blocks{
    .blocks = k_districts_per_warehouse * k_customer_blocks_per_district,
    .typical_block_rows = k_customers_per_block,
    .max_block_rows = k_customers_per_block,
    .coins_per_warehouse = std::uint64_t{k_districts_per_warehouse} * k_customers_per_district,
    .write_block = write_customer_block,
};

const block_layout basic_history_blocks{
    .blocks = k_districts_per_warehouse,
    .typical_block_rows = k_customers_per_district,
    .max_block_rows = k_customers_per_district,
    .coins_per_warehouse = 0,
    .write_block = write_history_block,
};

}  // namespace tpccgen
