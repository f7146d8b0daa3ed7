#include "table_writer.h"
#include "tables/tables.h"

namespace tpccgen {

namespace {

constexpr std::uint32_t k_customers_per_block = 1000;
constexpr std::uint32_t k_customer_blocks_per_district =
    k_customers_per_district / k_customers_per_block;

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

constexpr table_layout k_customer_table{
    .id = 5,
    .file_name = "customer.csv",
    .header =
        "c_id,c_d_id,c_w_id,c_first,c_middle,c_last,c_street_1,c_street_2,c_city,"
        "c_state,c_zip,c_phone,c_since,c_credit,c_credit_lim,c_discount,c_balance,"
        "c_ytd_payment,c_payment_cnt,c_delivery_cnt,c_data",
    .per_warehouse = true,
    .blocks = k_districts_per_warehouse * k_customer_blocks_per_district,
    .typical_block_rows = k_customers_per_block,
    .max_block_rows = k_customers_per_block,
    .max_row_bytes = row_bytes_bound(21, 148),
    .coins_per_warehouse = std::uint64_t{k_districts_per_warehouse} * k_customers_per_district,
    .write_block = write_customer_block,
};

constexpr table_layout k_history_table{
    .id = 6,
    .file_name = "history.csv",
    .header = "h_c_id,h_c_d_id,h_c_w_id,h_d_id,h_w_id,h_date,h_amount,h_data",
    .per_warehouse = true,
    .blocks = k_districts_per_warehouse,
    .typical_block_rows = k_customers_per_district,
    .max_block_rows = k_customers_per_district,
    .max_row_bytes = row_bytes_bound(8, 50),
    .write_block = write_history_block,
};

}  // namespace

void generate_customer(const run_settings& run) { write_table(run, k_customer_table); }

void generate_history(const run_settings& run) { write_table(run, k_history_table); }

}  // namespace tpccgen
