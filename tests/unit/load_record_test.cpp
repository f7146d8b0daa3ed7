// The load record's checks: which setting differs, which warehouses overlap, which are missing.
#include "load/load_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tpccgen {
namespace {

load_identity identity() {
  return {.seed = "7", .clock = "2024-03-01 12:00:00", .warehouses = 4, .rules = "basic"};
}

TEST(load_record, settings_difference_names_the_first_setting_that_differs) {
  struct test_case {
    load_identity run;
    std::string expected;  // empty: none differs
  };
  const std::vector<test_case> cases = {
      {identity(), ""},
      {{"99", "2024-03-01 12:00:00", 4, "basic"},
       "staging was created with --seed 7, this run has --seed 99"},
      {{"7", "", 4, "basic"},
       "staging was created with --now '2024-03-01 12:00:00', this run has the live clock"},
      {{"7", "2024-03-01 12:00:00", 2, "basic"},
       "staging was created with -w 4, this run has -w 2"},
      {{"7", "2024-03-01 12:00:00", 4, "tpcc"},
       "staging was created with --rules basic, this run has --rules tpcc"},
      {{"7", "2024-03-01 12:00:00", 4, "basic", 3},
       "staging was created with no --partitions, this run has --partitions 3"},
  };
  for (const test_case& c : cases) {
    const auto difference =
        settings_difference(record_settings_of(identity()), record_settings_of(c.run));
    EXPECT_EQ(difference.value_or(""), c.expected);
  }
}

TEST(load_record, settings_of_another_format_or_missing_differ) {
  record_settings staged = record_settings_of(identity());
  staged.back().second.assign(1, '0');
  EXPECT_EQ(settings_difference(staged, record_settings_of(identity())).value_or(""),
            "staging was created with rows format 0, this run has rows format 1");
  EXPECT_EQ(settings_difference({}, record_settings_of(identity())).value_or(""),
            "staging was created with --seed (none), this run has --seed 7");
  // A staging area of a version before partitions has none.
  record_settings unpartitioned = record_settings_of(identity());
  std::erase_if(unpartitioned, [](const auto& setting) { return setting.first == "partitions"; });
  EXPECT_EQ(settings_difference(unpartitioned, record_settings_of(identity())), std::nullopt);
  load_identity partitioned = identity();
  partitioned.partitions = 2;
  EXPECT_EQ(settings_difference(record_settings_of(partitioned), record_settings_of(identity()))
                .value_or(""),
            "staging was created with --partitions 2, this run has no --partitions");
}

TEST(load_record, overlap_counts_any_committed_part_but_the_item_table) {
  const std::vector<committed_part> committed = {
      {"stock", 1, 2, 1, 2}, {"item", 0, 0, 1, 1}, {"customer", 5, 5, 1, 1}};
  EXPECT_FALSE(overlap_with(committed, 3, 4));
  EXPECT_EQ(overlap_with(committed, 2, 4).value_or(""),
            "warehouse 2 has rows in the staging area already");
  EXPECT_EQ(overlap_with(committed, 1, 6).value_or(""),
            "warehouses 1-2, 5 have rows in the staging area already");
}

TEST(load_record, missing_rows_needs_every_part_of_a_range_and_the_item_table) {
  const std::vector<std::string> tables = {"item", "stock", "customer"};
  struct test_case {
    std::vector<committed_part> committed;
    std::string expected;
  };
  const std::vector<test_case> cases = {
      {{{"item", 0, 0, 1, 1},
        {"stock", 1, 2, 1, 2},
        {"stock", 1, 2, 2, 2},
        {"stock", 3, 4, 1, 1},
        {"customer", 1, 4, 1, 1}},
       ""},
      // Warehouse 2 of a sharded run never loaded, 3 only into one table.
      {{{"item", 0, 0, 1, 1},
        {"stock", 1, 1, 1, 1},
        {"stock", 3, 4, 1, 1},
        {"customer", 1, 1, 1, 1},
        {"customer", 4, 4, 1, 1}},
       "the rows of warehouses 2-3 are missing"},
      // One session's part of a range did not commit.
      {{{"item", 0, 0, 1, 1}, {"stock", 1, 4, 1, 2}, {"customer", 1, 4, 1, 1}},
       "the rows of warehouses 1-4 are missing"},
      {{}, "the rows of warehouses 1-4 are missing, and the item table's rows are missing"},
      {{{"stock", 1, 4, 1, 1}, {"customer", 1, 4, 1, 1}}, "the item table's rows are missing"},
  };
  for (const test_case& c : cases) EXPECT_EQ(missing_rows(c.committed, tables, 4), c.expected);
}

}  // namespace
}  // namespace tpccgen

namespace tpccgen {
namespace {

TEST(load_record, a_resume_keeps_whole_ranges_and_takes_out_the_rest_of_its_span) {
  const std::vector<committed_part> committed = {{"stock", 1, 1, 1, 2},
                                                 {"stock", 1, 1, 2, 2},
                                                 {"stock", 2, 2, 1, 2},
                                                 {"item", 0, 0, 1, 1},
                                                 {"customer", 3, 3, 1, 1}};
  EXPECT_TRUE(range_complete(committed, "stock", 1, 1));
  EXPECT_FALSE(range_complete(committed, "stock", 2, 2));
  EXPECT_FALSE(range_complete(committed, "stock", 1, 2));
  EXPECT_EQ(whole_range_count(committed), 3U);

  const std::vector<std::string> statements = resume_cleanup_sql(committed, 1, 3);
  const auto has = [&](const std::string& statement) {
    return std::find(statements.begin(), statements.end(), statement) != statements.end();
  };
  EXPECT_TRUE(
      has("DELETE FROM stock WHERE s_w_id BETWEEN 1 AND 3 AND NOT (s_w_id BETWEEN 1 AND 1)"));
  EXPECT_TRUE(
      has("DELETE FROM tpccgen_load_ranges WHERE table_name = 'stock' AND first_warehouse "
          "BETWEEN 1 AND 3 AND NOT ((first_warehouse = 1 AND last_warehouse = 1))"));
  EXPECT_TRUE(has("DELETE FROM history WHERE h_c_w_id BETWEEN 1 AND 3"));
  // The item table is whole: it stays.
  EXPECT_FALSE(has("DELETE FROM item"));
  // A later shard's span touches neither the item table nor other warehouses.
  for (const std::string& statement : resume_cleanup_sql({}, 4, 6)) {
    EXPECT_EQ(statement.find("DELETE FROM item"), std::string::npos) << statement;
    EXPECT_NE(statement.find("BETWEEN 4 AND 6"), std::string::npos) << statement;
  }
}

}  // namespace
}  // namespace tpccgen
