// A benchmark driver on the benchmark population: a W = 2 run of --rules tpcc loaded directly
// (tpccgen --load) into PostgreSQL, SQLite and MariaDB, then a few hundred of each of the five
// transactions, mixed in a seeded order, as plain SQL over one session. Every transaction must
// commit but the New-Orders planned to roll back on an unused item; every customer chosen by
// last name must be found; every Delivery must find a new order in each district; and
// afterwards the consistency conditions of schema/tpcc/consistency.sql must hold (all but the
// 11th, which holds only until the first delivery), with the tables grown by what committed.
// Also on PostgreSQL with new_orders loaded as new_order (--table-name), the name the driver
// then uses.
//
// The servers are throwaway ones: PostgreSQL at the socket directory TPCCGEN_TEST_PGHOST
// (user postgres, trusted), MariaDB at the socket TPCCGEN_TEST_MYSQL_SOCKET (root).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sql_connection.h"
#include "transactions.h"

namespace driver_test {
namespace {

constexpr int k_warehouses = 2;
constexpr const char* k_load_seed = "4242";
constexpr const char* k_load_time = "2027-01-01 00:00:00";
constexpr const char* k_run_time = "2027-01-01 08:00:00";
// The driver's inputs and the order of the transactions: change it to try another run.
constexpr std::uint64_t k_driver_seed = 20270101;
constexpr int k_each = 200;  // transactions of each kind

enum class database { postgresql, sqlite, mysql };

struct driver_case {
  const char* label;
  database kind;
  // The load's --table-name mappings, which the driver then uses.
  std::vector<std::pair<std::string, std::string>> renamed;
};

void PrintTo(const driver_case& test_case, std::ostream* out) { *out << test_case.label; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// One database of a case: made empty, its --load target, and sessions on it.
class case_database {
 public:
  case_database(const driver_case& test_case, const cli_test::temp_dir& scratch)
      : kind_(test_case.kind), name_(std::string("driver_") + test_case.label) {
    for (char& c : name_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    switch (kind_) {
      case database::postgresql: {
        host_ = environment("TPCCGEN_TEST_PGHOST");
        if (host_.empty()) throw std::runtime_error("TPCCGEN_TEST_PGHOST is not set");
        const auto server = connect_postgresql("host=" + host_ + " user=postgres dbname=postgres");
        server->execute("DROP DATABASE IF EXISTS " + name_);
        server->execute("CREATE DATABASE " + name_);
        break;
      }
      case database::mysql: {
        host_ = environment("TPCCGEN_TEST_MYSQL_SOCKET");
        if (host_.empty()) throw std::runtime_error("TPCCGEN_TEST_MYSQL_SOCKET is not set");
        const auto server = connect_mysql(host_, "");
        server->execute("DROP DATABASE IF EXISTS " + name_);
        server->execute("CREATE DATABASE " + name_);
        break;
      }
      case database::sqlite:
        host_ = (scratch / (name_ + ".db")).string();
        break;
    }
  }

  std::string target() const {
    switch (kind_) {
      case database::postgresql:
        return "host=" + host_ + " user=postgres dbname=" + name_;
      case database::mysql:
        return "mysql://root@localhost/" + name_ + "?socket=" + host_;
      case database::sqlite:
        return "sqlite:" + host_;
    }
    return {};
  }

  std::unique_ptr<sql_connection> connect() const {
    switch (kind_) {
      case database::postgresql:
        return connect_postgresql(target());
      case database::mysql:
        return connect_mysql(host_, name_);
      case database::sqlite:
        return open_sqlite(host_);
    }
    return {};
  }

 private:
  database kind_;
  std::string name_;
  std::string host_;  // the socket directory, the socket, or the file
};

table_names names_of(const driver_case& test_case) {
  static const std::pair<const char*, std::string table_names::*> k_tables[] = {
      {"warehouse", &table_names::warehouse},
      {"district", &table_names::district},
      {"item", &table_names::item},
      {"stock", &table_names::stock},
      {"customer", &table_names::customer},
      {"history", &table_names::history},
      {"orders", &table_names::orders},
      {"new_orders", &table_names::new_orders},
      {"order_line", &table_names::order_line}};
  table_names names;
  for (const auto& [table, name] : test_case.renamed) {
    for (const auto& [known, field] : k_tables) {
      if (table == known) names.*field = name;
    }
  }
  return names;
}

// The queries of consistency.sql, each with the condition it checks, the tables renamed.
std::vector<std::pair<int, std::string>> consistency_queries(const driver_case& test_case) {
  std::ifstream file(std::string(TPCCGEN_SOURCE_DIR) + "/schema/tpcc/consistency.sql");
  std::string sql;
  for (std::string line; std::getline(file, line);) {
    if (line.find_first_not_of(' ') != std::string::npos &&
        line.compare(line.find_first_not_of(' '), 2, "--") == 0) {
      continue;
    }
    sql += line;
    sql += '\n';
  }
  for (const auto& [table, name] : test_case.renamed) {
    std::string word = "\\b";
    word += table;
    word += "\\b";
    sql = std::regex_replace(sql, std::regex(word), name);
  }
  std::vector<std::pair<int, std::string>> queries;
  const std::regex condition("'condition ([0-9]+):");
  std::stringstream statements(sql);
  for (std::string statement; std::getline(statements, statement, ';');) {
    std::smatch match;
    if (std::regex_search(statement, match, condition)) {
      queries.emplace_back(std::stoi(match[1]), statement);
    }
  }
  return queries;
}

// What the transactions add to: rows of the growing tables and the warehouses' year-to-date
// payments, in cents.
struct totals {
  std::int64_t orders = 0;
  std::int64_t new_orders = 0;
  std::int64_t order_lines = 0;
  std::int64_t history = 0;
  std::int64_t ytd_cents = 0;
};

totals totals_of(sql_connection& db, const table_names& names) {
  const auto value = [&](const std::string& query) {
    return db.execute(query).rows.at(0).at(0).value();
  };
  totals now;
  now.orders = std::stoll(value("SELECT COUNT(*) FROM " + names.orders));
  now.new_orders = std::stoll(value("SELECT COUNT(*) FROM " + names.new_orders));
  now.order_lines = std::stoll(value("SELECT COUNT(*) FROM " + names.order_line));
  now.history = std::stoll(value("SELECT COUNT(*) FROM " + names.history));
  now.ytd_cents = std::llround(std::stod(value("SELECT SUM(w_ytd) FROM " + names.warehouse)) * 100);
  return now;
}

// The tables grew by exactly what committed: the orders and their lines, the new orders less
// those delivered, a history row and its amount for each payment.
void expect_grown(const totals& before, const totals& after, const run_tally& tally) {
  const int entered = tally.of(transaction::new_order).committed;
  EXPECT_EQ(after.orders - before.orders, entered);
  EXPECT_EQ(after.new_orders - before.new_orders, entered - tally.districts_delivered);
  EXPECT_EQ(after.order_lines - before.order_lines, tally.lines_entered);
  EXPECT_EQ(after.history - before.history, tally.of(transaction::payment).committed);
  EXPECT_EQ(after.ytd_cents - before.ytd_cents, tally.payments_cents);
}

// The transactions in a seeded order, k_each of every kind.
std::vector<transaction> schedule() {
  std::vector<transaction> order;
  for (int i = 0; i < k_each; ++i) {
    for (const transaction kind :
         {transaction::new_order, transaction::payment, transaction::order_status,
          transaction::delivery, transaction::stock_level}) {
      order.push_back(kind);
    }
  }
  std::mt19937_64 engine(k_driver_seed);
  std::shuffle(order.begin(), order.end(), engine);
  return order;
}

// The chance of each number 0..999 under NURand(255, 0, 999) with constant `c`.
std::vector<double> nurand_chances(int c) {
  std::vector<double> chances(1000);
  for (int a = 0; a <= 255; ++a) {
    for (int x = 0; x <= 999; ++x) chances[static_cast<std::size_t>(((a | x) + c) % 1000)] += 1.0;
  }
  for (double& chance : chances) chance /= 256.0 * 1000.0;
  return chances;
}

// Every lookup by last name found its customers, and as many as the population's names make
// likely: a district's first 1000 customers hold each name once, its other 2000 draw theirs
// from NURand with the load's constant, so a lookup of name n expects 1 + 2000 p(n) rows. The
// sum over the lookups is within 15 % of that (a few times its spread, the lookups of one
// name in one district counting alike). Names drawn with a constant close to the driver's
// own, which the rule on |C_run - C_load| keeps out, would find several times as many.
void expect_names_found(const run_tally& tally, int load_constant) {
  const std::vector<double> chances = nurand_chances(load_constant);
  double expected = 0;
  std::int64_t found = 0;
  int most = 0;
  int not_found = 0;
  for (const run_tally::name_lookup& lookup : tally.name_lookups) {
    expected += 1 + 2000 * chances[static_cast<std::size_t>(lookup.number)];
    found += lookup.rows;
    most = std::max(most, lookup.rows);
    not_found += lookup.rows == 0 ? 1 : 0;
  }
  const auto lookups = static_cast<double>(std::max<std::size_t>(tally.name_lookups.size(), 1));
  EXPECT_EQ(not_found, 0) << "of " << tally.name_lookups.size() << " lookups by last name";
  EXPECT_NEAR(static_cast<double>(found), expected, 0.15 * expected)
      << "rows found by last name, against the population's NURand with C = " << load_constant;
  std::cout << "by last name: " << tally.name_lookups.size() << " lookups, "
            << static_cast<double>(found) / lookups << " rows each on average (expected "
            << expected / lookups << "), at most " << most << "\n";
}

void expect_no_failures(const run_tally& tally) {
  for (std::size_t k = 0; k < k_transaction_kinds; ++k) {
    const auto kind = static_cast<transaction>(k);
    const transaction_tally& of_kind = tally.of(kind);
    std::string failures;
    for (std::size_t i = 0; i < std::min<std::size_t>(of_kind.failures.size(), 5); ++i) {
      failures += "\n  " + of_kind.failures[i];
    }
    EXPECT_EQ(of_kind.failures.size(), 0u)
        << of_kind.failures.size() << " of " << k_each << " " << transaction_name(kind)
        << " failed, the first:" << failures;
    std::cout << transaction_name(kind) << ": " << of_kind.committed << " committed, "
              << of_kind.rolled_back << " rolled back, " << of_kind.failures.size() << " failed\n";
  }
  EXPECT_GT(tally.planned_rollbacks, 0) << "no New-Order drew the unused item";
  EXPECT_EQ(tally.of(transaction::new_order).rolled_back, tally.planned_rollbacks);
  EXPECT_EQ(tally.districts_without_new_order, 0)
      << "districts where a Delivery found no new order";
}

// Loads the population for `test_case` into `db`; returns the C of its last names.
int load_population(const driver_case& test_case, const case_database& db) {
  std::vector<std::string> load = {"-w",      std::to_string(k_warehouses),
                                   "-s",      k_load_seed,
                                   "--now",   k_load_time,
                                   "--rules", "tpcc",
                                   "--load",  db.target()};
  for (const auto& [table, name] : test_case.renamed) {
    std::string mapping = table;
    mapping += '=';
    mapping += name;
    load.insert(load.end(), {"--table-name", mapping});
  }
  const cli_test::program_result loaded = cli_test::run_tpccgen(load);
  if (loaded.status != 0) throw std::runtime_error("the load failed: " + loaded.err);
  std::smatch constant;
  if (!std::regex_search(loaded.out, constant, std::regex("^c_last NURand C: ([0-9]+)\n"))) {
    throw std::runtime_error("the load did not print its c_last constant: " + loaded.out);
  }
  return std::stoi(constant[1]);
}

class DriverTest : public ::testing::TestWithParam<driver_case> {};

TEST_P(DriverTest, TransactionsRunAndTheDatabaseStaysConsistent) {
  const driver_case& test_case = GetParam();
  SCOPED_TRACE(std::string("driver seed ") + std::to_string(k_driver_seed) + ", load seed " +
               k_load_seed);
  const cli_test::temp_dir scratch;
  const case_database db(test_case, scratch);
  const int load_constant = load_population(test_case, db);

  const std::unique_ptr<sql_connection> session = db.connect();
  const table_names names = names_of(test_case);
  const totals before = totals_of(*session, names);
  input_source inputs(k_driver_seed, k_warehouses, load_constant);
  benchmark_driver driver(*session, names, inputs, k_run_time);
  for (const transaction kind : schedule()) driver.run(kind);
  const run_tally& tally = driver.tally();

  std::cout << "c_last C: " << load_constant << " at the load, " << inputs.constants().c_last
            << " in the run\n";
  expect_no_failures(tally);
  expect_names_found(tally, load_constant);
  std::cout << "lines per New-Order "
            << static_cast<double>(tally.lines_entered) /
                   std::max(tally.of(transaction::new_order).committed, 1)
            << "; low stock per Stock-Level "
            << static_cast<double>(tally.low_stock_total) /
                   std::max(tally.of(transaction::stock_level).committed, 1)
            << "; orders delivered " << tally.districts_delivered << "\n";
  expect_grown(before, totals_of(*session, names), tally);
  const std::vector<std::pair<int, std::string>> conditions = consistency_queries(test_case);
  EXPECT_EQ(conditions.size(), 12u) << "consistency.sql's queries";
  for (const auto& [condition, query] : conditions) {
    if (condition == 11) continue;
    const sql_result broken = session->execute(query);
    EXPECT_TRUE(broken.rows.empty())
        << "consistency condition " << condition << " is broken in " << broken.rows.size()
        << " rows, the first: " << broken.rows.front().at(0).value_or("NULL");
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, DriverTest,
                         ::testing::Values(driver_case{"PostgreSQL", database::postgresql, {}},
                                           driver_case{"SQLite", database::sqlite, {}},
                                           driver_case{"MariaDB", database::mysql, {}},
                                           driver_case{"PostgreSQLNewOrderName",
                                                       database::postgresql,
                                                       {{"new_orders", "new_order"}}}),
                         [](const ::testing::TestParamInfo<driver_case>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
}  // namespace driver_test
