// The partitions of a PostgreSQL load: the DDL names each partition's range, and the keys step's plan builds every partition's keys before
// its parent's, every foreign key after the key it references, each job after the jobs it
// needs (so that dropping them in reverse order drops each before what it depends on).
#include "databases/postgresql/partitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "load/key_scheduler.h"
#include "load/schema_sql.h"
#include "tables/registry.h"

namespace tpccgen {
namespace {

TEST(PartitionedTables, ParentsByWarehouseRangeAndPlainSmallTables) {
  const std::vector<std::string> stock =
      partitioned_create_sql("CREATE TABLE stock (\n  s_i_id integer NOT NULL\n)", 4, 3);
  EXPECT_EQ(stock, (std::vector<std::string>{
                       "CREATE TABLE stock (\n  s_i_id integer NOT NULL\n) PARTITION BY RANGE (s_w_id)",
                       "CREATE TABLE stock_p1 PARTITION OF stock FOR VALUES FROM (1) TO (2)",
                       "CREATE TABLE stock_p2 PARTITION OF stock FOR VALUES FROM (2) TO (3)",
                       "CREATE TABLE stock_p3 PARTITION OF stock FOR VALUES FROM (3) TO (5)"}));
  EXPECT_EQ(partitioned_create_sql("CREATE TABLE item (i_id integer)", 4, 3),
            std::vector<std::string>{"CREATE TABLE item (i_id integer)"});
  EXPECT_EQ(row_relations("new_orders", 2), (std::vector<std::string>{"new_orders_p1", "new_orders_p2"}));
  EXPECT_EQ(row_relations("warehouse", 2), std::vector<std::string>{"warehouse"});
  EXPECT_EQ(row_relations("stock", 0), std::vector<std::string>{"stock"});
  EXPECT_EQ(partition_name("order_line_orders_fkey", "order_line", 12), "order_line_p12_orders_fkey");
}

std::size_t find_job(const key_plan& plan, const std::string& name) {
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    if (plan.jobs[i].name == name) return i;
  }
  ADD_FAILURE() << "no job " << name;
  return plan.jobs.size();
}

// Whether job `later` comes after `earlier`, through its jobs' `after` lists.
bool comes_after(const key_plan& plan, std::size_t later, std::size_t earlier) {
  std::vector<std::size_t> open = {later};
  std::set<std::size_t> seen;
  while (!open.empty()) {
    const std::size_t job = open.back();
    open.pop_back();
    for (const std::size_t before : plan.jobs[job].after) {
      if (before == earlier) return true;
      if (seen.insert(before).second) open.push_back(before);
    }
  }
  return false;
}

TEST(PartitionedKeys, EachPartitionFirstThenItsParent) {
  const key_plan plan =
      partitioned_key_plan(schema_text("postgresql-keys.sql"), "basic", 4, 3, true, table_name_map(), 4);
  ASSERT_EQ(plan.jobs.size(), plan.statements.size());
  // Every job needs only jobs planned before it, and each partition's rows.
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    for (const std::size_t before : plan.jobs[i].after) EXPECT_LT(before, i) << plan.jobs[i].name;
    for (const std::size_t rows : plan.jobs[i].rows_of) EXPECT_LT(rows, relation_count(3));
  }
  const std::size_t stock_key = find_job(plan, "stock_pkey");
  EXPECT_EQ(plan.statements[stock_key].sql,
            "ALTER TABLE stock      ADD CONSTRAINT stock_pkey      PRIMARY KEY (s_w_id, s_i_id)");
  const std::size_t stock_p2_key = find_job(plan, "stock_p2_pkey");
  EXPECT_EQ(plan.statements[stock_p2_key].sql,
            "ALTER TABLE stock_p2      ADD CONSTRAINT stock_p2_pkey      PRIMARY KEY (s_w_id, s_i_id)");
  EXPECT_EQ(plan.jobs[stock_p2_key].rows_of,
            std::vector<std::size_t>{partition_relation(table_index(*find_table("stock")), 2, 3)});
  EXPECT_TRUE(comes_after(plan, stock_key, stock_p2_key));

  // A partition's foreign key into a partitioned table: after the parent's key, added
  // NOT VALID, validated by probes; the parent's after every partition's validation.
  const std::size_t added = find_job(plan, "order_line_stock_fkey on order_line_p3");
  EXPECT_TRUE(comes_after(plan, added, stock_key));
  EXPECT_TRUE(plan.statements[added].sql.starts_with(
      "ALTER TABLE order_line_p3 ADD CONSTRAINT order_line_stock_fkey\n  FOREIGN KEY"));
  EXPECT_TRUE(plan.statements[added].sql.ends_with("REFERENCES stock (s_w_id, s_i_id) NOT VALID"));
  const std::size_t validated = find_job(plan, "validate order_line_stock_fkey on order_line_p3");
  EXPECT_EQ(plan.statements[validated].sql,
            "ALTER TABLE order_line_p3 VALIDATE CONSTRAINT order_line_stock_fkey");
  // Into stock, from few partitions, by a hash of it; from many, by a probe per row.
  EXPECT_EQ(plan.statements[validated].before,
            (std::vector<std::string>{"SET enable_mergejoin = off", "SET enable_nestloop = off"}));
  const key_plan many =
      partitioned_key_plan(schema_text("postgresql-keys.sql"), "basic", 20, 20, true, table_name_map(), 4);
  EXPECT_EQ(many.statements[find_job(many, "validate order_line_stock_fkey on order_line_p7")].before,
            (std::vector<std::string>{"SET enable_hashjoin = off", "SET enable_mergejoin = off"}));
  // Order lines come in the order of the orders they reference: merged.
  EXPECT_EQ(plan.statements[find_job(plan, "validate order_line_orders_fkey on order_line_p1")].before,
            (std::vector<std::string>{"SET enable_hashjoin = off", "SET enable_nestloop = off"}));
  EXPECT_TRUE(comes_after(plan, validated, find_job(plan, "analyze order_line_p3")));
  EXPECT_TRUE(comes_after(plan, validated, find_job(plan, "analyze stock_p1")));
  const std::size_t parent = find_job(plan, "order_line_stock_fkey");
  EXPECT_FALSE(plan.statements[parent].sql.ends_with("NOT VALID"));
  for (const char* partition : {"validate order_line_stock_fkey on order_line_p1",
                                "validate order_line_stock_fkey on order_line_p2",
                                "validate order_line_stock_fkey on order_line_p3"}) {
    EXPECT_TRUE(comes_after(plan, parent, find_job(plan, partition))) << partition;
  }
  // The plain tables keep their keys as an unpartitioned load builds them.
  EXPECT_EQ(plan.statements[find_job(plan, "validate district_warehouse_fkey")].sql,
            "ALTER TABLE district VALIDATE CONSTRAINT district_warehouse_fkey");
  EXPECT_EQ(plan.statements[find_job(plan, "validate stock_item_fkey on stock_p1")].before,
            std::vector<std::string>{"SET enable_hashjoin = off"});
}

TEST(PartitionedKeys, TheBenchmarkSchemaRenamedAndWithoutForeignKeys) {
  table_name_map names;
  names.rename("orders=oorder");
  const key_plan plan =
      partitioned_key_plan(schema_text("tpcc/postgresql-keys.sql"), "tpcc", 2, 2, false, names, 4);
  const std::size_t index = find_job(plan, "oorder_p2_by_customer");
  EXPECT_EQ(plan.statements[index].sql,
            "CREATE INDEX \"oorder_p2_by_customer\" ON \"oorder_p2\"   (o_w_id, o_d_id, o_c_id, o_id)");
  EXPECT_TRUE(comes_after(plan, find_job(plan, "oorder_by_customer"), index));
  for (const key_statement& statement : plan.statements) {
    EXPECT_EQ(statement.sql.find("FOREIGN KEY"), std::string::npos) << statement.sql;
    EXPECT_FALSE(statement.sql.starts_with("ALTER TABLE history")) << statement.sql;
  }
  EXPECT_EQ(plan.statements[find_job(plan, "analyze history_p2")].sql, "ANALYZE history_p2");
}

TEST(PartitionedKeys, RunToTheEndOnTheScheduler) {
  const key_plan plan =
      partitioned_key_plan(schema_text("postgresql-keys.sql"), "basic", 5, 4, true, table_name_map(), 4);
  std::mutex mutex;
  std::vector<bool> done(plan.jobs.size(), false);
  key_scheduler scheduler(plan.jobs, plan.relations, 4);
  for (int worker = 0; worker < 4; ++worker) {
    scheduler.add_worker([&](std::size_t job) {
      const std::lock_guard lock(mutex);
      for (const std::size_t before : plan.jobs[job].after) EXPECT_TRUE(done[before]);
      done[job] = true;
    });
  }
  scheduler.all_rows_done();
  scheduler.wait();
  EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](bool job) { return job; }));
}

}  // namespace
}  // namespace tpccgen
