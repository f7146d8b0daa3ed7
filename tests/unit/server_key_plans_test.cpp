// The keys steps of the two server dialects as jobs of the key scheduler: what each job waits
// for, how a large table's check is split, and what each runs, on the project's own key scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <string>
#include <vector>

#include "databases/mysql/keys.h"
#include "databases/postgresql/keys.h"
#include "load/schema_sql.h"
#include "load/server_load.h"
#include "load/table_name_map.h"

namespace {

using tpccgen::key_plan;

// The index of the first job named `name` (the pieces of a check share its name).
std::size_t job_named(const key_plan& plan, const std::string& name) {
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    if (plan.jobs[i].name == name) return i;
  }
  ADD_FAILURE() << "no job " << name;
  return 0;
}

std::vector<std::string> names_of(const key_plan& plan, const std::vector<std::size_t>& jobs) {
  std::vector<std::string> names;
  for (const std::size_t job : jobs) names.push_back(plan.jobs[job].name);
  std::sort(names.begin(), names.end());
  return names;
}

// A session whose queries give back fixed rows.
class fixed_session final : public tpccgen::server_session {
 public:
  explicit fixed_session(tpccgen::text_rows rows) : rows_(std::move(rows)) {}
  void execute(const std::string&, const std::string&) override {}
  tpccgen::text_rows rows(const std::string& sql, const std::string&) override {
    queries.push_back(sql);
    return rows_;
  }
  std::string literal(const std::string& text) override { return "'" + text + "'"; }
  void break_off() override {}

  std::vector<std::string> queries;

 private:
  tpccgen::text_rows rows_;
};

// The plan for a Galera cluster unless `single_server`: a cluster's ALTERs abort the queries
// that read their tables.
tpccgen::mysql_keys mysql_plan(std::string_view rules, bool foreign_keys, std::size_t budget,
                               bool single_server = false) {
  return tpccgen::mysql_key_plan(tpccgen::schema_of("mysql", rules), rules, 20, foreign_keys,
                                 tpccgen::table_name_map(), budget, single_server);
}

TEST(mysql_key_plan, each_alter_and_check_waits_only_for_what_it_needs) {
  const tpccgen::mysql_keys keys = mysql_plan("basic", true, 6);
  const key_plan& plan = keys.plan;
  EXPECT_EQ(plan.sessions, 6U);
  EXPECT_TRUE(keys.check_table.starts_with("CREATE TEMPORARY TABLE key_check"));
  // Only order_line's foreign keys reference the unique key that stock's ALTER adds.
  for (const std::string table :
       {"district", "stock", "customer", "history", "orders", "new_orders"}) {
    EXPECT_TRUE(plan.jobs[job_named(plan, table + " foreign keys")].after.empty()) << table;
  }
  EXPECT_EQ(names_of(plan, plan.jobs[job_named(plan, "order_line foreign keys")].after),
            std::vector<std::string>{"stock foreign keys"});
  // A check waits for the ALTERs of its table and of the table it reads the parents from.
  EXPECT_EQ(names_of(plan, plan.jobs[job_named(plan, "history_customer_fkey check")].after),
            (std::vector<std::string>{"customer foreign keys", "history foreign keys"}));
  EXPECT_EQ(names_of(plan, plan.jobs[job_named(plan, "stock_item_fkey check")].after),
            std::vector<std::string>{"stock foreign keys"});
  // W = 20: the order lines' 6 million rows are split into as many pieces as there are
  // sessions, the districts' 200 checked at once.
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    if (plan.jobs[i].name == "order_line_stock_fkey check") {
      ++pieces;
      EXPECT_TRUE(plan.statements[i].sql_on);
    }
  }
  EXPECT_EQ(pieces, 6U);
  EXPECT_EQ(std::count_if(plan.jobs.begin(), plan.jobs.end(),
                          [](const tpccgen::key_scheduler::job& job) {
                            return job.name == "district_warehouse_fkey check";
                          }),
            1);
  fixed_session session(tpccgen::text_rows{{"20", "1", "20"}});
  EXPECT_EQ(plan.statements[job_named(plan, "district_warehouse_fkey check")].sql_on(session),
            "INSERT INTO key_check (district_warehouse_fkey) SELECT count(*) FROM district AS c"
            " WHERE NOT (c.d_w_id BETWEEN 1 AND 20)");
}

TEST(mysql_key_plan, without_foreign_keys_only_the_lookup_indexes_are_built) {
  EXPECT_TRUE(mysql_plan("basic", false, 4).plan.jobs.empty());
  const tpccgen::mysql_keys keys = mysql_plan("tpcc", false, 4);
  EXPECT_TRUE(keys.check_table.empty());
  EXPECT_EQ(names_of(keys.plan, {0, 1}),
            (std::vector<std::string>{"customer_by_name", "orders_by_customer"}));
  EXPECT_EQ(keys.plan.jobs.size(), 2U);
  // With them, each index is built by the ALTER that adds its table's foreign keys.
  const key_plan with = mysql_plan("tpcc", true, 4).plan;
  const std::string& customer = with.statements[job_named(with, "customer foreign keys")].sql;
  EXPECT_NE(customer.find("ADD INDEX customer_by_name"), std::string::npos);
  EXPECT_NE(customer.find("customer_district_fkey"), std::string::npos);
}

// The pieces of a check cover the range its rows fill, one after another, each once.
TEST(mysql_key_plan, a_checks_pieces_cover_the_range_the_first_of_them_reads) {
  const key_plan plan = mysql_plan("basic", true, 6).plan;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    if (plan.jobs[i].name == "order_line_item_fkey check") pieces.push_back(i);
  }
  ASSERT_EQ(pieces.size(), 6U);
  fixed_session session(tpccgen::text_rows{{"1", "100000"}});
  long long next = 1;
  for (const std::size_t piece : pieces) {
    const std::string sql = plan.statements[piece].sql_on(session);
    const std::size_t between = sql.find(" AND c.ol_i_id BETWEEN ");
    ASSERT_NE(between, std::string::npos) << sql;
    long long low = 0;
    long long high = 0;
    ASSERT_EQ(
        std::sscanf(sql.c_str() + between, " AND c.ol_i_id BETWEEN %lld AND %lld", &low, &high), 2);
    EXPECT_EQ(low, next);
    EXPECT_GE(high, low);
    next = high + 1;
  }
  EXPECT_EQ(next, 100001);
  // The item table's box, which these rows do not fill, then the range, each read once.
  ASSERT_EQ(session.queries.size(), 2U);
  EXPECT_EQ(session.queries[0], "SELECT COUNT(*), MIN(i_id), MAX(i_id) FROM item");
  // An empty table: the first piece checks it whole, the others run nothing.
  const key_plan again = mysql_plan("basic", true, 6).plan;
  fixed_session empty(tpccgen::text_rows{{"", ""}});
  std::vector<std::string> sql;
  for (std::size_t i = 0; i < again.jobs.size(); ++i) {
    if (again.jobs[i].name == "order_line_item_fkey check")
      sql.push_back(again.statements[i].sql_on(empty));
  }
  ASSERT_EQ(sql.size(), 6U);
  EXPECT_TRUE(sql[0].starts_with("INSERT INTO key_check (order_line_item_fkey)"));
  EXPECT_EQ(sql[0].find("BETWEEN"), std::string::npos);
  EXPECT_TRUE(
      std::all_of(sql.begin() + 1, sql.end(), [](const std::string& s) { return s.empty(); }));
}

TEST(postgresql_key_plan, validates_a_foreign_key_after_it_is_added_and_both_tables_analysed) {
  const key_plan plan = tpccgen::postgresql_key_plan(tpccgen::schema_text("postgresql-keys.sql"), "basic", 20,
                                                     true, tpccgen::table_name_map(), 15);
  EXPECT_EQ(plan.sessions, 9U) << "one session per table at most";
  const std::size_t validate = job_named(plan, "validate order_line_stock_fkey");
  EXPECT_EQ(
      names_of(plan, plan.jobs[validate].after),
      (std::vector<std::string>{"analyze order_line", "analyze stock", "order_line_stock_fkey"}));
  EXPECT_EQ(names_of(plan, plan.jobs[job_named(plan, "order_line_stock_fkey")].after),
            std::vector<std::string>{"stock_pkey"});
  const tpccgen::key_statement& checked = plan.statements[validate];
  EXPECT_EQ(checked.sql, "ALTER TABLE order_line VALIDATE CONSTRAINT order_line_stock_fkey");
  EXPECT_EQ(checked.before,
            (std::vector<std::string>{"SET enable_mergejoin = off", "SET enable_nestloop = off"}));
  EXPECT_EQ(checked.after,
            (std::vector<std::string>{"RESET enable_mergejoin", "RESET enable_nestloop"}));
  // Without foreign keys: the primary keys and the statistics alone.
  const key_plan bare = tpccgen::postgresql_key_plan(tpccgen::schema_text("postgresql-keys.sql"), "basic", 20,
                                                     false, tpccgen::table_name_map(), 4);
  EXPECT_EQ(bare.sessions, 4U);
  EXPECT_TRUE(std::none_of(bare.jobs.begin(), bare.jobs.end(), [](const auto& job) {
    return job.name.find("fkey") != std::string::npos;
  }));
}

}  // namespace

// A session that answers each query by the first of `answers` whose text it starts with.
class answering_session final : public tpccgen::server_session {
 public:
  explicit answering_session(std::vector<std::pair<std::string, tpccgen::text_rows>> answers)
      : answers_(std::move(answers)) {}
  void execute(const std::string&, const std::string&) override {}
  tpccgen::text_rows rows(const std::string& sql, const std::string&) override {
    queries.push_back(sql);
    for (const auto& [start, rows] : answers_) {
      if (sql.starts_with(start)) return rows;
    }
    ADD_FAILURE() << "unexpected query " << sql;
    return {};
  }
  std::string literal(const std::string& text) override { return "'" + text + "'"; }
  void break_off() override {}

  std::vector<std::string> queries;

 private:
  std::vector<std::pair<std::string, tpccgen::text_rows>> answers_;
};

// Where the parent's rows fill the box of keys they span, a check counts the child's rows
// outside it; where they do not (a key missing, or the count off by one), it looks each
// row's parent up, as the key script's check does. One parent's box is read once for all the
// checks into it, under the name its table is loaded as.
TEST(mysql_key_plan, a_check_is_proven_by_the_box_its_parent_fills) {
  tpccgen::table_name_map names;
  names.rename("customer=client");
  const key_plan plan = tpccgen::mysql_key_plan(
      tpccgen::schema_of("mysql", "basic"), "basic", 20, true, names, 6, false)
                            .plan;
  const auto check_of = [&](const std::string& name, tpccgen::server_session& session) {
    return plan.statements[job_named(plan, name)].sql_on(session);
  };
  answering_session full({{"SELECT COUNT(*), MIN(c_w_id)", {{"600000", "1", "20", "1", "10", "1", "3000"}}},
                          {"SELECT MIN(", {{"1", "20"}}}});
  EXPECT_EQ(check_of("history_customer_fkey check", full),
            "INSERT INTO key_check (history_customer_fkey) SELECT count(*) FROM history AS c WHERE"
            " NOT (c.h_c_w_id BETWEEN 1 AND 20 AND c.h_c_d_id BETWEEN 1 AND 10 AND c.h_c_id"
            " BETWEEN 1 AND 3000) AND c.h_c_w_id BETWEEN 1 AND 7");
  EXPECT_EQ(check_of("orders_customer_fkey check", full).find("LEFT JOIN"), std::string::npos);
  EXPECT_EQ(std::count_if(full.queries.begin(), full.queries.end(),
                          [](const std::string& sql) { return sql.starts_with("SELECT COUNT(*)"); }),
            1);
  EXPECT_EQ(full.queries.front(),
            "SELECT COUNT(*), MIN(c_w_id), MAX(c_w_id), MIN(c_d_id), MAX(c_d_id), MIN(c_id),"
            " MAX(c_id) FROM `client`");

  const key_plan again = tpccgen::mysql_key_plan(
      tpccgen::schema_of("mysql", "basic"), "basic", 20, true, names, 6, false)
                             .plan;
  answering_session gap({{"SELECT COUNT(*), MIN(c_w_id)", {{"599999", "1", "20", "1", "10", "1", "3000"}}},
                         {"SELECT MIN(", {{"1", "20"}}}});
  const std::string row_by_row = again.statements[job_named(again, "history_customer_fkey check")].sql_on(gap);
  EXPECT_TRUE(row_by_row.starts_with("INSERT INTO key_check (history_customer_fkey) SELECT count(*)"
                                     " FROM history AS c\n  LEFT JOIN `client` AS p"))
      << row_by_row;
}

// On a single server a query reads a table while an ALTER builds its keys: a check proven by
// its parent's box runs beside its own table's ALTER, in ranges of that table's primary key;
// it still waits for the parent's ALTER, whose unique key a row-by-row check would name. The
// index order_line's keys into stock and item need is built apart, as soon as its rows are
// in; the ALTER that adds the keys after stock's unique key then only records them.
TEST(mysql_key_plan, on_one_server_a_box_check_runs_beside_its_tables_alter) {
  using mode = tpccgen::key_scheduler::lock_mode;
  const key_plan plan = mysql_plan("basic", true, 6, true).plan;
  EXPECT_EQ(names_of(plan, plan.jobs[job_named(plan, "order_line foreign keys")].after),
            (std::vector<std::string>{"order_line_stock_fkey", "stock foreign keys"}));
  const std::size_t index = job_named(plan, "order_line_stock_fkey");
  EXPECT_TRUE(plan.jobs[index].after.empty());
  EXPECT_EQ(plan.statements[index].sql,
            "ALTER TABLE order_line\n  ADD INDEX order_line_stock_fkey (ol_i_id, ol_supply_w_id)");
  const tpccgen::key_scheduler::job& alter = plan.jobs[job_named(plan, "order_line foreign keys")];
  ASSERT_EQ(alter.locks.size(), 1U);
  EXPECT_EQ(alter.locks[0].mode, mode::share_update_exclusive);
  const std::size_t check = job_named(plan, "order_line_stock_fkey check");
  EXPECT_EQ(names_of(plan, plan.jobs[check].after), std::vector<std::string>{"stock foreign keys"});
  for (const auto& lock : plan.jobs[check].locks) EXPECT_EQ(lock.mode, mode::row_share);
  EXPECT_TRUE(plan.jobs[job_named(plan, "orders_customer_fkey check")].after ==
              std::vector<std::size_t>{job_named(plan, "customer foreign keys")});
  answering_session full({{"SELECT COUNT(*), MIN(s_i_id)", {{"2000000", "1", "100000", "1", "20"}}},
                          {"SELECT MIN(`ol_w_id`), MAX(`ol_w_id`)", {{"1", "20"}}}});
  EXPECT_EQ(plan.statements[check].sql_on(full),
            "INSERT INTO key_check (order_line_stock_fkey) SELECT count(*) FROM order_line AS c"
            " WHERE NOT (c.ol_i_id BETWEEN 1 AND 100000 AND c.ol_supply_w_id BETWEEN 1 AND 20)"
            " AND c.ol_w_id BETWEEN 1 AND 4");
}
