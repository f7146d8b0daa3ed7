/*
 * Writes the rows of eight tables under the tpcc rules, one block per call. start_run first fills
 * the shared population, and the block writers then read it without changing it. Apart from the
 * single-row warehouse writer, a writer hands a row lambda to a loop helper, and the lambda
 * appends its fields to the row_cursor in column order. Random fields draw from the calling
 * thread's engine as they are written, so reordering, adding or removing a draw changes the values
 * that follow it in the block. The layouts at the end tie each writer to the cut of its table.
 */
#include "rules/tpcc/tables.h"

#include <array>
#include <string>
#include <string_view>

#include "random/local_time.h"
#include "rules/key_loops.h"
#include "rules/tpcc/values.h"

namespace tpccgen::tpcc {

namespace {

// What every block of the run reads: set by start_run before any table is written.
struct population {
  // Read by the orders and order-line writers, which pass it to order_line_counts so that both get
  // the same counts.
  std::uint64_t seed = 0;
  int last_name_constant = 0;         // C of the NURand behind c_last
  char load_time[k_date_chars] = {};  // every date of the population
};
// Plain data with no lock or atomics: start_run must have returned before any thread writes a
// block, and a second call while blocks are being written would be a data race.
population the_population;

// The length is given explicitly, so the buffer needs no terminating null. The view points into
// the_population and shows whatever start_run stored last.
std::string_view load_time() { return {the_population.load_time, k_date_chars}; }

// Both bounds can be drawn. low must not be negative, because the cast would turn a negative
// result into a huge unsigned number.
std::uint32_t draw(int low, int high) { return static_cast<std::uint32_t>(uniform_int(low, high)); }

void a_string(row_cursor& out, std::size_t low, std::size_t high) {
  out.field([&](char* at) { return put_a_string(at, low, high); });
}

// Takes the value already scaled by 10^places: 150 with 4 places is written as 0.0150. Ranges are
// therefore plain integer draws, and no floating-point rounding reaches the text.
void fixed(row_cursor& out, std::uint32_t value, unsigned places) {
  out.field([&](char* at) { return put_fixed(at, value, places); });
}

// Shared by the warehouse, district and customer rows, so a changed length or order here alters
// all three tables.
void street_city_state_zip(row_cursor& out) {
  a_string(out, 10, 20);                                   // street_1
  a_string(out, 10, 20);                                   // street_2
  a_string(out, 10, 20);                                   // city
  out.field([](char* at) { return put_letters(at, 2); });  // state
  out.field(put_zip);                                      // zip
}

void name_address_tax(row_cursor& out) {
  a_string(out, 6, 10);          // name
  street_city_state_zip(out);    // street_1 .. zip
  fixed(out, draw(0, 2000), 4);  // tax, 0.0000 .. 0.2000
}

// A block here is one row, so this writer ends the row itself. The row lambdas below do not call
// end_row and leave that to their loop helpers.
void write_warehouse_block(const block_key& key, row_cursor& out) {
  out.integer(key.warehouse);  // w_id
  name_address_tax(out);       // w_name .. w_zip, w_tax
  out.literal("300000.00");    // w_ytd
  out.end_row();
}

void write_district_block(const block_key& key, row_cursor& out) {
  district_rows(key, out, [&] {
    name_address_tax(out);                   // d_name .. d_zip, d_tax
    out.literal("30000.00");                 // d_ytd
    // One past the last order loaded: with 3000 orders per district this is 3001.
    out.integer(k_orders_per_district + 1);  // d_next_o_id
  });
}

void data(row_cursor& out) {
  out.field([](char* at) { return put_data(at, 26, 50); });
}

void write_item_block(const block_key& key, row_cursor& out) {
  item_rows(key, out, [&] {
    out.integer(draw(1, 10000));      // i_im_id
    a_string(out, 14, 24);            // i_name
    fixed(out, draw(100, 10000), 2);  // i_price, 1.00 .. 100.00
    data(out);                        // i_data
  });
}

void write_stock_block(const block_key& key, row_cursor& out) {
  item_rows(key, out, [&] {
    // item_rows also serves the item table, which has no warehouse column, so the stock rows add
    // theirs here.
    out.integer(key.warehouse);                                            // s_w_id
    out.integer(draw(10, 100));                                            // s_quantity
    for (int district = 1; district <= 10; ++district) out.draw_text(24);  // s_dist_01 .. 10
    out.integer(0);                                                        // s_ytd
    out.integer(0);                                                        // s_order_cnt
    out.integer(0);                                                        // s_remote_cnt
    data(out);                                                             // s_data
  });
}

// The first thousand customers of a district take the last names of 0..999 in turn, the others
// a NURand.
void write_customer_block(const block_key& key, row_cursor& out) {
  const int constant = the_population.last_name_constant;
  customer_rows(key, out, [&](std::uint32_t customer) {
    a_string(out, 8, 16);  // c_first
    out.literal("OE");     // c_middle
    // Customer 1 gets number 0 (BARBARBAR) and customer 1000 gets 999 (EINGEINGEING), so each of
    // the thousand names occurs at least once in a district. These rows make no draw for the name.
    // From customer 1001 on, nurand's result stays within 0..999, the range put_last_name accepts.
    const auto number =
        customer <= 1000 ? customer - 1 : static_cast<unsigned>(nurand(255, 0, 999, constant));
    out.field([&](char* at) { return put_last_name(at, number); });  // c_last
    street_city_state_zip(out);                                      // c_street_1 .. c_zip
    out.field([](char* at) { return put_n_string(at, 16); });        // c_phone
    out.literal(load_time());                                        // c_since
    out.literal(one_in_ten() ? "BC" : "GC");                         // c_credit
    out.literal("50000.00");                                         // c_credit_lim
    fixed(out, draw(0, 5000), 4);                                    // c_discount, 0.0000 .. 0.5000
    out.literal("-10.00");                                           // c_balance
    out.literal("10.00");                                            // c_ytd_payment
    out.integer(1);                                                  // c_payment_cnt
    out.integer(0);                                                  // c_delivery_cnt
    a_string(out, 300, 500);                                         // c_data
  });
}

void write_history_block(const block_key& key, row_cursor& out) {
  history_rows(key, out, [&] {
    out.literal(load_time());  // h_date
    out.literal("10.00");      // h_amount
    a_string(out, 12, 24);     // h_data
  });
}

// Asked by both the orders and the order-line writers, so an order without a carrier also has
// lines without a delivery date and with a drawn amount above zero.
bool delivered(std::uint32_t order) { return order < k_first_new_order; }

// Each order goes to the next customer of a random permutation.
void write_orders_block(const block_key& key, row_cursor& out) {
  std::array<std::uint16_t, k_customers_per_district> customers;
  // Shuffled once per block, before the first row, so the block must cover one whole district for
  // each customer to get exactly one order. A shuffle per row would lose that.
  shuffle_ids(customers.data(), customers.size());
  // These counts come from an engine of their own, so fetching them does not advance the block's
  // draws.
  const line_counts lines =
      order_line_counts(the_population.seed, key.warehouse, block_district(key));
  order_rows(key, out, [&](std::uint32_t order) {
    // Order numbers start at 1 and array positions at 0, hence the subtraction, here and for the
    // line counts.
    out.integer(customers[order - 1]);  // o_c_id
    out.literal(load_time());           // o_entry_d
    if (delivered(order)) {
      out.integer(draw(1, 10));  // o_carrier_id
    } else {
      out.empty();  // o_carrier_id: none yet, a new order
    }
    out.integer(lines[order - 1]);  // o_ol_cnt
    out.integer(1);                 // o_all_local
  });
}

// As many lines for each order as its o_ol_cnt.
void write_order_line_block(const block_key& key, row_cursor& out) {
  const line_counts lines =
      order_line_counts(the_population.seed, key.warehouse, line_block_district(key));
  // The first callback tells the loop how many rows an order gets, and the second writes one of
  // those rows. Taking the count from the same function as o_ol_cnt keeps the two tables in step.
  order_line_rows(
      key, out, [&](std::uint32_t order) { return std::uint32_t{lines[order - 1]}; },
      [&](std::uint32_t order) {
        const bool done = delivered(order);
        out.integer(draw(1, static_cast<int>(k_items)));  // ol_i_id
        out.integer(key.warehouse);                       // ol_supply_w_id
        if (done) {
          out.literal(load_time());  // ol_delivery_d
        } else {
          out.empty();  // ol_delivery_d: not delivered yet
        }
        out.integer(5);  // ol_quantity
        // A delivered line has a fixed amount and makes no draw for it, while an undelivered line
        // draws one, so the two kinds of line advance the engine differently.
        if (done) {
          out.literal("0.00");  // ol_amount
        } else {
          fixed(out, draw(1, 999999), 2);  // ol_amount, 0.01 .. 9999.99
        }
        out.draw_text(24);  // ol_dist_info
      });
}

}  // namespace

// Must run before any block is written. The parameter load_time hides the function of the same
// name inside this body.
std::string start_run(std::uint64_t seed, std::time_t load_time) {
  the_population.seed = seed;
  the_population.last_name_constant = last_name_constant(seed);
  local_time_formatter formatter;
  formatter.format(load_time, the_population.load_time);
  return "c_last NURand C: " + std::to_string(the_population.last_name_constant);
}

// order_line_counts can return up to k_max_order_lines for an order, so raising that constant
// beyond the layout's limit stops the build here.
static_assert(static_cast<std::uint32_t>(k_max_order_lines) <= k_max_lines_per_order,
              "an order's lines fit its block");

// A const at namespace scope is normally private to its source file; the extern declarations in
// the header make these layouts visible to the rule-set table.
const block_layout warehouse_blocks = layout_of(cuts::warehouse, write_warehouse_block);
const block_layout district_blocks = layout_of(cuts::district, write_district_block);
const block_layout item_blocks = layout_of(cuts::item, write_item_block);
const block_layout stock_blocks = layout_of(cuts::stock, write_stock_block);
const block_layout customer_blocks = layout_of(cuts::customer, write_customer_block);
const block_layout history_blocks = layout_of(cuts::history, write_history_block);
const block_layout orders_blocks = layout_of(cuts::orders, write_orders_block);
const block_layout order_line_blocks = layout_of(cuts::order_line, write_order_line_block);

}  // namespace tpccgen::tpcc
