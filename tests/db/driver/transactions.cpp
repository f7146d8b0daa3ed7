#include "transactions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace driver_test {
namespace {

constexpr int k_districts = 10;
constexpr int k_customers = 3000;
constexpr int k_items = 100000;
constexpr int k_unused_item = k_items + 1;
constexpr std::size_t k_max_c_data = 500;

// An outcome the profile rules out: a row it reads is missing, or a change found the wrong
// number of rows.
class driver_fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

sql_row one_row(const sql_result& result, const std::string& what) {
  if (result.rows.size() != 1) {
    throw driver_fault(what + ": " + std::to_string(result.rows.size()) + " rows, expected 1");
  }
  return result.rows.front();
}

void expect_affected(const sql_result& result, std::uint64_t rows, const std::string& what) {
  if (result.affected != rows) {
    throw driver_fault(what + ": found " + std::to_string(result.affected) + " rows, expected " +
                       std::to_string(rows));
  }
}

const std::string& text(const std::optional<std::string>& field, const char* what) {
  if (!field) throw driver_fault(std::string(what) + " is NULL");
  return *field;
}

std::int64_t integer(const std::optional<std::string>& field, const char* what) {
  return std::stoll(text(field, what));
}

// Money as the database gives it back ("12.34", or a real such as "12.3"), in cents.
std::int64_t cents(const std::optional<std::string>& field, const char* what) {
  return std::llround(std::stod(text(field, what)) * 100);
}

sql_value of(std::int64_t value) { return sql_value::of(value); }

}  // namespace

std::string last_name(int number) {
  static const char* const k_syllables[] = {"BAR", "OUGHT", "ABLE",  "PRI",   "PRES",
                                            "ESE", "ANTI",  "CALLY", "ATION", "EING"};
  return std::string(k_syllables[number / 100]) + k_syllables[number / 10 % 10] +
         k_syllables[number % 10];
}

input_source::input_source(std::uint64_t seed, int warehouses, int c_last_load_constant)
    : engine_(seed), warehouses_(warehouses) {
  for (;;) {
    constants_.c_last = uniform(0, 255);
    const int delta = std::abs(constants_.c_last - c_last_load_constant);
    if (delta >= 65 && delta <= 119 && delta != 96 && delta != 112) break;
  }
  constants_.c_id = uniform(0, 1023);
  constants_.item = uniform(0, 8191);
}

int input_source::uniform(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(engine_);
}

int input_source::nurand(int a, int x, int y, int c) {
  return (((uniform(0, a) | uniform(x, y)) + c) % (y - x + 1)) + x;
}

int input_source::other_warehouse(int home) {
  const int other = uniform(1, warehouses_ - 1);
  return other >= home ? other + 1 : other;
}

const char* transaction_name(transaction kind) {
  switch (kind) {
    case transaction::new_order:
      return "New-Order";
    case transaction::payment:
      return "Payment";
    case transaction::order_status:
      return "Order-Status";
    case transaction::delivery:
      return "Delivery";
    case transaction::stock_level:
      return "Stock-Level";
  }
  return "?";
}

// A customer as Payment and Order-Status choose one: by last name 60 times in 100, else by
// number.
struct benchmark_driver::customer_choice {
  bool by_name = false;
  int c_id = 0;
  int name_number = 0;
  std::string c_last;
};

benchmark_driver::benchmark_driver(sql_connection& connection, table_names names,
                                   input_source& inputs, std::string now)
    : db_(connection), names_(std::move(names)), inputs_(inputs), now_(std::move(now)) {}

void benchmark_driver::run(transaction kind) {
  transaction_tally& tally = tally_.of(kind);
  pending_ = {};
  std::string inputs = transaction_name(kind);
  try {
    db_.begin();
    outcome result = outcome::commit;
    switch (kind) {
      case transaction::new_order:
        result = new_order(inputs);
        break;
      case transaction::payment:
        result = payment(inputs);
        break;
      case transaction::order_status:
        result = order_status(inputs);
        break;
      case transaction::delivery:
        result = delivery(inputs);
        break;
      case transaction::stock_level:
        result = stock_level(inputs);
        break;
    }
    if (result == outcome::planned_rollback) {
      db_.rollback();
      ++tally.rolled_back;
      return;
    }
    db_.commit();
    ++tally.committed;
    tally_.lines_entered += pending_.lines_entered;
    tally_.payments_cents += pending_.payments_cents;
    tally_.districts_delivered += pending_.districts_delivered;
    tally_.low_stock_total += pending_.low_stock;
  } catch (const std::exception& error) {
    tally.failures.push_back(inputs + ": " + error.what());
    try {
      db_.rollback();
    } catch (const sql_error& rollback_error) {
      tally.failures.push_back(inputs + ": the rollback failed: " + rollback_error.what());
    }
  }
}

benchmark_driver::customer_choice benchmark_driver::choose_customer(int w_id, int d_id,
                                                                    std::string& inputs) {
  customer_choice choice;
  choice.by_name = inputs_.uniform(1, 100) <= 60;
  if (choice.by_name) {
    choice.name_number = inputs_.nurand(255, 0, 999, inputs_.constants().c_last);
    choice.c_last = last_name(choice.name_number);
  } else {
    choice.c_id = inputs_.nurand(1023, 1, k_customers, inputs_.constants().c_id);
  }
  inputs += " customer w " + std::to_string(w_id) + " d " + std::to_string(d_id) + " " +
            (choice.by_name ? choice.c_last : "c " + std::to_string(choice.c_id));
  return choice;
}

// The customer's number; one chosen by name is the one at place n/2 rounded up of the n with
// that name in the district, sorted by first name.
int benchmark_driver::find_customer(const customer_choice& choice, int w_id, int d_id) {
  if (!choice.by_name) return choice.c_id;
  const sql_result found =
      db_.execute("SELECT c_id FROM " + names_.customer +
                      " WHERE c_w_id = ? AND c_d_id = ? AND c_last = ? ORDER BY c_first",
                  {of(w_id), of(d_id), sql_value::of_text(choice.c_last)});
  const int rows = static_cast<int>(found.rows.size());
  tally_.name_lookups.push_back({choice.name_number, rows});
  if (rows == 0) throw driver_fault("no customer named " + choice.c_last);
  return static_cast<int>(
      integer(found.rows[static_cast<std::size_t>((rows + 1) / 2 - 1)][0], "c_id"));
}

benchmark_driver::outcome benchmark_driver::new_order(std::string& inputs) {
  struct order_line_input {
    int item;
    int supply_w_id;
    int quantity;
  };
  const int w_id = inputs_.uniform(1, inputs_.warehouses());
  const int d_id = inputs_.uniform(1, k_districts);
  const int c_id = inputs_.nurand(1023, 1, k_customers, inputs_.constants().c_id);
  const int line_count = inputs_.uniform(5, 15);
  const bool rolls_back = inputs_.uniform(1, 100) == 1;
  std::vector<order_line_input> lines;
  bool all_local = true;
  for (int n = 1; n <= line_count; ++n) {
    order_line_input& line = lines.emplace_back();
    line.item = inputs_.nurand(8191, 1, k_items, inputs_.constants().item);
    if (n == line_count && rolls_back) line.item = k_unused_item;
    const bool remote = inputs_.warehouses() > 1 && inputs_.uniform(1, 100) == 1;
    line.supply_w_id = remote ? inputs_.other_warehouse(w_id) : w_id;
    all_local = all_local && !remote;
    line.quantity = inputs_.uniform(1, 10);
  }
  inputs += " w " + std::to_string(w_id) + " d " + std::to_string(d_id) + " c " +
            std::to_string(c_id) + ", " + std::to_string(line_count) + " lines" +
            (rolls_back ? ", the last an unused item" : "");
  if (rolls_back) ++tally_.planned_rollbacks;

  const sql_values district_key = {of(w_id), of(d_id)};
  one_row(db_.execute("SELECT w_tax FROM " + names_.warehouse + " WHERE w_id = ?", {of(w_id)}),
          "the warehouse");
  const sql_row district =
      one_row(db_.execute("SELECT d_tax, d_next_o_id FROM " + names_.district +
                              " WHERE d_w_id = ? AND d_id = ?" + db_.dialect().for_update,
                          district_key),
              "the district");
  const std::int64_t o_id = integer(district[1], "d_next_o_id");
  expect_affected(db_.execute("UPDATE " + names_.district +
                                  " SET d_next_o_id = ? WHERE d_w_id = ? AND d_id = ?",
                              {of(o_id + 1), of(w_id), of(d_id)}),
                  1, "the district's next order number");
  one_row(db_.execute("SELECT c_discount, c_last, c_credit FROM " + names_.customer +
                          " WHERE c_w_id = ? AND c_d_id = ? AND c_id = ?",
                      {of(w_id), of(d_id), of(c_id)}),
          "the customer");

  // Where foreign keys wait for the commit, the new order goes in before its order, an order
  // the profile leaves open; InnoDB checks at once, so there the order comes first.
  const auto insert_new_order = [&] {
    expect_affected(db_.execute("INSERT INTO " + names_.new_orders +
                                    " (no_o_id, no_d_id, no_w_id) VALUES (?, ?, ?)",
                                {of(o_id), of(d_id), of(w_id)}),
                    1, "the new order");
  };
  if (db_.dialect().defers_foreign_keys) insert_new_order();
  expect_affected(db_.execute("INSERT INTO " + names_.orders +
                                  " (o_id, o_d_id, o_w_id, o_c_id, o_entry_d, o_carrier_id,"
                                  " o_ol_cnt, o_all_local) VALUES (?, ?, ?, ?, ?, NULL, ?, ?)",
                              {of(o_id), of(d_id), of(w_id), of(c_id), sql_value::of_text(now_),
                               of(line_count), of(all_local ? 1 : 0)}),
                  1, "the order");
  if (!db_.dialect().defers_foreign_keys) insert_new_order();

  const std::string dist_column = (d_id < 10 ? "s_dist_0" : "s_dist_") + std::to_string(d_id);
  for (int n = 1; n <= line_count; ++n) {
    const order_line_input& line = lines[static_cast<std::size_t>(n - 1)];
    const sql_result item = db_.execute(
        "SELECT i_price, i_name, i_data FROM " + names_.item + " WHERE i_id = ?", {of(line.item)});
    if (item.rows.empty() && line.item == k_unused_item) return outcome::planned_rollback;
    const std::int64_t price =
        cents(one_row(item, "item " + std::to_string(line.item))[0], "i_price");
    const sql_row stock =
        one_row(db_.execute("SELECT s_quantity, " + dist_column + ", s_data FROM " + names_.stock +
                                " WHERE s_w_id = ? AND s_i_id = ?" + db_.dialect().for_update,
                            {of(line.supply_w_id), of(line.item)}),
                "the stock of item " + std::to_string(line.item));
    const std::int64_t quantity = integer(stock[0], "s_quantity");
    const std::int64_t left =
        quantity >= line.quantity + 10 ? quantity - line.quantity : quantity - line.quantity + 91;
    expect_affected(
        db_.execute("UPDATE " + names_.stock +
                        " SET s_quantity = ?, s_ytd = s_ytd + ?, s_order_cnt = s_order_cnt + 1,"
                        " s_remote_cnt = s_remote_cnt + ? WHERE s_w_id = ? AND s_i_id = ?",
                    {of(left), of(line.quantity), of(line.supply_w_id == w_id ? 0 : 1),
                     of(line.supply_w_id), of(line.item)}),
        1, "the stock of item " + std::to_string(line.item));
    expect_affected(
        db_.execute("INSERT INTO " + names_.order_line +
                        " (ol_o_id, ol_d_id, ol_w_id, ol_number, ol_i_id, ol_supply_w_id,"
                        " ol_delivery_d, ol_quantity, ol_amount, ol_dist_info)"
                        " VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)",
                    {of(o_id), of(d_id), of(w_id), of(n), of(line.item), of(line.supply_w_id),
                     of(line.quantity), sql_value::of_cents(line.quantity * price),
                     sql_value::of_text(text(stock[1], "s_dist"))}),
        1, "order line " + std::to_string(n));
  }
  if (rolls_back) throw driver_fault("the unused item was found");
  pending_.lines_entered = line_count;
  return outcome::commit;
}

benchmark_driver::outcome benchmark_driver::payment(std::string& inputs) {
  const int w_id = inputs_.uniform(1, inputs_.warehouses());
  const int d_id = inputs_.uniform(1, k_districts);
  int c_w_id = w_id;
  int c_d_id = d_id;
  if (inputs_.uniform(1, 100) > 85 && inputs_.warehouses() > 1) {
    c_d_id = inputs_.uniform(1, k_districts);
    c_w_id = inputs_.other_warehouse(w_id);
  }
  inputs += " w " + std::to_string(w_id) + " d " + std::to_string(d_id);
  const customer_choice choice = choose_customer(c_w_id, c_d_id, inputs);
  const std::int64_t amount = inputs_.uniform(100, 500000);
  const sql_value paid = sql_value::of_cents(amount);
  inputs += " amount " + paid.text;

  expect_affected(
      db_.execute("UPDATE " + names_.warehouse + " SET w_ytd = w_ytd + ? WHERE w_id = ?",
                  {paid, of(w_id)}),
      1, "the warehouse");
  const sql_row warehouse =
      one_row(db_.execute("SELECT w_name, w_street_1, w_street_2, w_city, w_state, w_zip FROM " +
                              names_.warehouse + " WHERE w_id = ?",
                          {of(w_id)}),
              "the warehouse");
  expect_affected(db_.execute("UPDATE " + names_.district +
                                  " SET d_ytd = d_ytd + ? WHERE d_w_id = ? AND d_id = ?",
                              {paid, of(w_id), of(d_id)}),
                  1, "the district");
  const sql_row district =
      one_row(db_.execute("SELECT d_name, d_street_1, d_street_2, d_city, d_state, d_zip FROM " +
                              names_.district + " WHERE d_w_id = ? AND d_id = ?",
                          {of(w_id), of(d_id)}),
              "the district");

  const int c_id = find_customer(choice, c_w_id, c_d_id);
  const sql_values customer_key = {of(c_w_id), of(c_d_id), of(c_id)};
  const sql_row customer = one_row(
      db_.execute("SELECT c_first, c_middle, c_last, c_street_1, c_street_2, c_city, c_state,"
                  " c_zip, c_phone, c_since, c_credit, c_credit_lim, c_discount, c_balance,"
                  " c_data FROM " +
                      names_.customer + " WHERE c_w_id = ? AND c_d_id = ? AND c_id = ?" +
                      db_.dialect().for_update,
                  customer_key),
      "customer " + std::to_string(c_id));
  const std::string update_balance =
      "UPDATE " + names_.customer +
      " SET c_balance = c_balance - ?, c_ytd_payment = c_ytd_payment + ?,"
      " c_payment_cnt = c_payment_cnt + 1";
  const std::string where_customer = " WHERE c_w_id = ? AND c_d_id = ? AND c_id = ?";
  if (text(customer[10], "c_credit") == "BC") {
    // A bad-credit customer's data takes the payment in front, shifted out at 500 characters.
    std::string data = std::to_string(c_id) + " " + std::to_string(c_d_id) + " " +
                       std::to_string(c_w_id) + " " + std::to_string(d_id) + " " +
                       std::to_string(w_id) + " " + paid.text + " " + text(customer[14], "c_data");
    data.resize(std::min(data.size(), k_max_c_data));
    expect_affected(
        db_.execute(update_balance + ", c_data = ?" + where_customer,
                    {paid, paid, sql_value::of_text(data), of(c_w_id), of(c_d_id), of(c_id)}),
        1, "customer " + std::to_string(c_id));
  } else {
    expect_affected(db_.execute(update_balance + where_customer,
                                {paid, paid, of(c_w_id), of(c_d_id), of(c_id)}),
                    1, "customer " + std::to_string(c_id));
  }
  expect_affected(
      db_.execute(
          "INSERT INTO " + names_.history +
              " (h_c_id, h_c_d_id, h_c_w_id, h_d_id, h_w_id, h_date, h_amount, h_data)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {of(c_id), of(c_d_id), of(c_w_id), of(d_id), of(w_id), sql_value::of_text(now_), paid,
           sql_value::of_text(text(warehouse[0], "w_name") + "    " +
                              text(district[0], "d_name"))}),
      1, "the history row");
  pending_.payments_cents = amount;
  return outcome::commit;
}

benchmark_driver::outcome benchmark_driver::order_status(std::string& inputs) {
  const int w_id = inputs_.uniform(1, inputs_.warehouses());
  const int d_id = inputs_.uniform(1, k_districts);
  const customer_choice choice = choose_customer(w_id, d_id, inputs);
  const int c_id = find_customer(choice, w_id, d_id);
  one_row(db_.execute("SELECT c_balance, c_first, c_middle, c_last FROM " + names_.customer +
                          " WHERE c_w_id = ? AND c_d_id = ? AND c_id = ?",
                      {of(w_id), of(d_id), of(c_id)}),
          "customer " + std::to_string(c_id));
  const sql_row order = one_row(
      db_.execute("SELECT o_id, o_entry_d, o_carrier_id, o_ol_cnt FROM " + names_.orders +
                      " WHERE o_w_id = ? AND o_d_id = ? AND o_c_id = ? ORDER BY o_id DESC LIMIT 1",
                  {of(w_id), of(d_id), of(c_id)}),
      "the last order of customer " + std::to_string(c_id));
  const std::int64_t o_id = integer(order[0], "o_id");
  const sql_result lines =
      db_.execute("SELECT ol_i_id, ol_supply_w_id, ol_quantity, ol_amount, ol_delivery_d FROM " +
                      names_.order_line + " WHERE ol_w_id = ? AND ol_d_id = ? AND ol_o_id = ?",
                  {of(w_id), of(d_id), of(o_id)});
  // What the terminal shows must add up: as many lines as the order counts, each delivered
  // exactly when the order has its carrier.
  const std::string order_name = "order " + std::to_string(o_id);
  if (static_cast<std::int64_t>(lines.rows.size()) != integer(order[3], "o_ol_cnt")) {
    throw driver_fault(order_name + " has " + std::to_string(lines.rows.size()) +
                       " lines, o_ol_cnt " + *order[3]);
  }
  for (const sql_row& line : lines.rows) {
    if (line[4].has_value() != order[2].has_value()) {
      throw driver_fault(order_name + ": a line's delivery date does not match the carrier");
    }
  }
  return outcome::commit;
}

benchmark_driver::outcome benchmark_driver::delivery(std::string& inputs) {
  const int w_id = inputs_.uniform(1, inputs_.warehouses());
  const int carrier = inputs_.uniform(1, 10);
  inputs += " w " + std::to_string(w_id) + " carrier " + std::to_string(carrier);
  for (int d_id = 1; d_id <= k_districts; ++d_id) {
    const sql_result oldest =
        db_.execute("SELECT no_o_id FROM " + names_.new_orders +
                        " WHERE no_w_id = ? AND no_d_id = ? ORDER BY no_o_id LIMIT 1" +
                        db_.dialect().for_update,
                    {of(w_id), of(d_id)});
    // The profile skips a district without a new order; the test counts it.
    if (oldest.rows.empty()) {
      ++tally_.districts_without_new_order;
      continue;
    }
    const std::int64_t o_id = integer(oldest.rows.front()[0], "no_o_id");
    const sql_values order_key = {of(w_id), of(d_id), of(o_id)};
    const std::string order_name =
        "district " + std::to_string(d_id) + " order " + std::to_string(o_id);
    expect_affected(db_.execute("DELETE FROM " + names_.new_orders +
                                    " WHERE no_w_id = ? AND no_d_id = ? AND no_o_id = ?",
                                order_key),
                    1, "the new order of " + order_name);
    const sql_row order = one_row(
        db_.execute("SELECT o_c_id FROM " + names_.orders +
                        " WHERE o_w_id = ? AND o_d_id = ? AND o_id = ?" + db_.dialect().for_update,
                    order_key),
        order_name);
    expect_affected(
        db_.execute("UPDATE " + names_.orders +
                        " SET o_carrier_id = ? WHERE o_w_id = ? AND o_d_id = ? AND o_id = ?",
                    {of(carrier), of(w_id), of(d_id), of(o_id)}),
        1, order_name);
    const sql_result delivered =
        db_.execute("UPDATE " + names_.order_line +
                        " SET ol_delivery_d = ? WHERE ol_w_id = ? AND ol_d_id = ? AND ol_o_id = ?",
                    {sql_value::of_text(now_), of(w_id), of(d_id), of(o_id)});
    const sql_row total =
        one_row(db_.execute("SELECT SUM(ol_amount), COUNT(*) FROM " + names_.order_line +
                                " WHERE ol_w_id = ? AND ol_d_id = ? AND ol_o_id = ?",
                            order_key),
                "the lines of " + order_name);
    const std::int64_t line_count = integer(total[1], "the line count");
    if (line_count < 5 || line_count > 15) {
      throw driver_fault(order_name + " has " + std::to_string(line_count) + " lines");
    }
    expect_affected(delivered, static_cast<std::uint64_t>(line_count),
                    "the lines of " + order_name);
    expect_affected(db_.execute("UPDATE " + names_.customer +
                                    " SET c_balance = c_balance + ?,"
                                    " c_delivery_cnt = c_delivery_cnt + 1"
                                    " WHERE c_w_id = ? AND c_d_id = ? AND c_id = ?",
                                {sql_value::of_cents(cents(total[0], "the lines' amount")),
                                 of(w_id), of(d_id), of(integer(order[0], "o_c_id"))}),
                    1, "the customer of " + order_name);
    ++pending_.districts_delivered;
  }
  return outcome::commit;
}

benchmark_driver::outcome benchmark_driver::stock_level(std::string& inputs) {
  const int w_id = inputs_.uniform(1, inputs_.warehouses());
  const int d_id = inputs_.uniform(1, k_districts);
  const int threshold = inputs_.uniform(10, 20);
  inputs += " w " + std::to_string(w_id) + " d " + std::to_string(d_id) + " threshold " +
            std::to_string(threshold);
  const std::int64_t next =
      integer(one_row(db_.execute("SELECT d_next_o_id FROM " + names_.district +
                                      " WHERE d_w_id = ? AND d_id = ?",
                                  {of(w_id), of(d_id)}),
                      "the district")[0],
              "d_next_o_id");
  // The distinct items of the district's last 20 orders whose stock is below the threshold.
  const sql_row low =
      one_row(db_.execute("SELECT COUNT(DISTINCT s_i_id) FROM " + names_.order_line + " JOIN " +
                              names_.stock +
                              " ON s_w_id = ? AND s_i_id = ol_i_id"
                              " WHERE ol_w_id = ? AND ol_d_id = ? AND ol_o_id < ? AND ol_o_id >= ?"
                              " AND s_quantity < ?",
                          {of(w_id), of(w_id), of(d_id), of(next), of(next - 20), of(threshold)}),
              "the low stock count");
  pending_.low_stock = integer(low[0], "the low stock count");
  return outcome::commit;
}

}  // namespace driver_test
