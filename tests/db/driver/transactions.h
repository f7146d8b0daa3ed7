// The benchmark's five transactions (New-Order, Payment, Order-Status, Delivery, Stock-Level),
// written from their profiles in the TPC-C standard's clause 2 as plain SQL over one
// sql_connection, with the inputs its terminals draw (clause 2.x.1), from a seeded engine so
// that a run can be repeated exactly.
//
// Each call runs one transaction. It commits, or rolls back as its profile plans (the New-Order
// whose last item is an unused number), or fails: the database refused a statement, or a row
// the profile reads was not there, or an UPDATE or DELETE did not find exactly the rows it
// should. A failure is rolled back and recorded with its inputs; the run goes on.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sql_connection.h"

namespace driver_test {

// The names the tables go by in the database (the load's --table-name).
struct table_names {
  std::string warehouse = "warehouse";
  std::string district = "district";
  std::string item = "item";
  std::string stock = "stock";
  std::string customer = "customer";
  std::string history = "history";
  std::string orders = "orders";
  std::string new_orders = "new_orders";
  std::string order_line = "order_line";
};

// The last name of number 0..999: the syllables of its three digits.
std::string last_name(int number);

// NURand's run-time constants (clause 2.1.6): C for c_last chosen against the load's C so
// that 65 <= |C_run - C_load| <= 119, |C_run - C_load| neither 96 nor 112; the others free.
struct nurand_constants {
  int c_last = 0;  // 0..255
  int c_id = 0;    // 0..1023
  int item = 0;    // 0..8191
};

// The inputs' random source: uniform integers and NURand from one engine.
class input_source {
 public:
  input_source(std::uint64_t seed, int warehouses, int c_last_load_constant);
  int uniform(int low, int high);  // [low, high]
  int nurand(int a, int x, int y, int c);
  int warehouses() const { return warehouses_; }
  const nurand_constants& constants() const { return constants_; }
  int other_warehouse(int home);  // REQUIRES: warehouses() > 1

 private:
  std::mt19937_64 engine_;
  int warehouses_;
  nurand_constants constants_;
};

enum class transaction { new_order, payment, order_status, delivery, stock_level };
inline constexpr std::size_t k_transaction_kinds = 5;
const char* transaction_name(transaction kind);

struct transaction_tally {
  int committed = 0;
  int rolled_back = 0;                // as planned
  std::vector<std::string> failures;  // what failed, with the transaction's inputs
};

// What a run did, and the distributions worth a look.
struct run_tally {
  std::array<transaction_tally, k_transaction_kinds> by_kind;
  int planned_rollbacks = 0;  // New-Orders drawn to end on an unused item
  // Customers chosen by last name (Payment and Order-Status): the number 0..999 the name was
  // made of, and the rows the lookup found.
  struct name_lookup {
    int number;
    int rows;
  };
  std::vector<name_lookup> name_lookups;
  // Delivery: districts that delivered an order, and those that found no new order.
  int districts_delivered = 0;
  int districts_without_new_order = 0;
  std::int64_t lines_entered = 0;    // committed New-Orders' lines
  std::int64_t low_stock_total = 0;  // Stock-Level's counts, summed
  std::int64_t payments_cents = 0;   // committed Payments' amounts

  const transaction_tally& of(transaction kind) const {
    return by_kind[static_cast<std::size_t>(kind)];
  }
  transaction_tally& of(transaction kind) { return by_kind[static_cast<std::size_t>(kind)]; }
};

class benchmark_driver {
 public:
  // `now`: the date and time the transactions write ("YYYY-MM-DD HH:MM:SS").
  benchmark_driver(sql_connection& connection, table_names names, input_source& inputs,
                   std::string now);

  void run(transaction kind);
  const run_tally& tally() const { return tally_; }

 private:
  struct customer_choice;
  enum class outcome { commit, planned_rollback };

  outcome new_order(std::string& inputs);
  outcome payment(std::string& inputs);
  outcome order_status(std::string& inputs);
  outcome delivery(std::string& inputs);
  outcome stock_level(std::string& inputs);

  customer_choice choose_customer(int w_id, int d_id, std::string& inputs);
  int find_customer(const customer_choice& choice, int w_id, int d_id);

  sql_connection& db_;
  const table_names names_;
  input_source& inputs_;
  const std::string now_;
  run_tally tally_;
  // What the transaction under way adds to the tally once it commits.
  struct committed_effects {
    std::int64_t lines_entered = 0;
    std::int64_t payments_cents = 0;
    int districts_delivered = 0;
    std::int64_t low_stock = 0;
  } pending_;
};

}  // namespace driver_test
