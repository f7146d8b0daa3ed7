// The load record's checks: which setting differs, which warehouses overlap, which are missing.
#include "load/load_record.h"

#include <gtest/gtest.h>

#include "tables/registry.h"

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

TEST(load_record, committed_rows_are_known_by_warehouse_whatever_the_ranges) {
  // Stock's warehouses 1-2 went in as one range, 3 as a range of its own; of warehouse 4's
  // range only one session's part committed.
  const std::vector<committed_part> committed = {{"stock", 1, 2, 1, 2},
                                                 {"stock", 1, 2, 2, 2},
                                                 {"stock", 3, 3, 1, 1},
                                                 {"stock", 4, 4, 1, 2},
                                                 {"item", 0, 0, 1, 1}};
  const committed_rows in(committed);
  for (const int warehouse : {1, 2, 3}) EXPECT_TRUE(in.holds("stock", warehouse)) << warehouse;
  EXPECT_FALSE(in.holds("stock", 4));
  EXPECT_FALSE(in.holds("stock", 5));
  EXPECT_FALSE(in.holds("customer", 1));
  EXPECT_TRUE(in.holds("item", 0));
  // A shard of warehouse 2 alone counts the range it shares, not the item table's.
  EXPECT_EQ(in.ranges_within(2, 2), 1U);
  EXPECT_EQ(in.ranges_within(1, 4), 3U);
}

TEST(load_record, a_resume_keeps_whole_ranges_and_takes_out_every_other_row_it_reaches) {
  const std::vector<committed_part> committed = {{"stock", 1, 1, 1, 2},
                                                 {"stock", 1, 1, 2, 2},
                                                 {"stock", 2, 3, 1, 2},
                                                 {"item", 0, 0, 1, 1},
                                                 {"customer", 3, 3, 1, 1}};
  const std::vector<std::string> statements = resume_cleanup_sql(committed, 1, 2);
  const auto has = [&](const std::string& statement) {
    return std::find(statements.begin(), statements.end(), statement) != statements.end();
  };
  // Stock's range 2-3 is not whole: its rows go, warehouse 3's too, though past the span.
  EXPECT_TRUE(has("DELETE FROM stock WHERE (s_w_id BETWEEN 1 AND 2 OR s_w_id BETWEEN 2 AND 3)"
                  " AND NOT (s_w_id BETWEEN 1 AND 1)"));
  EXPECT_TRUE(has("DELETE FROM tpccgen_load_ranges WHERE table_name = 'stock' AND"
                  " ((first_warehouse = 2 AND last_warehouse = 3 AND parts = 2))"));
  // Customer's whole range of warehouse 3 lies outside the span and stays.
  EXPECT_TRUE(has("DELETE FROM customer WHERE c_w_id BETWEEN 1 AND 2 AND NOT (c_w_id BETWEEN 3 AND 3)"));
  EXPECT_TRUE(has("DELETE FROM history WHERE h_c_w_id BETWEEN 1 AND 2"));
  // The item table is whole: it stays.
  EXPECT_FALSE(has("DELETE FROM item"));
  // A later shard's span touches neither the item table nor other warehouses.
  for (const std::string& statement : resume_cleanup_sql({}, 4, 6)) {
    EXPECT_EQ(statement.find("DELETE FROM item"), std::string::npos) << statement;
    EXPECT_NE(statement.find("BETWEEN 4 AND 6"), std::string::npos) << statement;
  }
}

TEST(load_record, a_resume_run_whole_is_refused_before_any_row_when_the_keys_would_lack_rows) {
  const load_identity run = identity();
  const record_settings staged = record_settings_of(run);
  std::vector<committed_part> committed;
  for (const table_entry& table : k_tables) {
    if (table.per_warehouse) committed.push_back({std::string(table.name), 1, 2, 1, 1});
  }
  struct test_case {
    rows_step step;
    std::string expected;  // the refusal's start; empty: none
  };
  const std::vector<test_case> cases = {
      {{.first = 1, .last = 4, .resume = true, .keys = true}, ""},
      {{.first = 3, .last = 4, .resume = true, .keys = true},
       "the keys step would lack rows: the item table's rows are missing"},
      {{.first = 1, .last = 2, .resume = true, .keys = true},
       "the keys step would lack rows: the rows of warehouses 3-4 are missing"},
      // Without the keys, a shard's rows step is the user's to follow with the others.
      {{.first = 3, .last = 4, .resume = false, .keys = false}, ""},
      {{.first = 2, .last = 3, .resume = false, .keys = false},
       "warehouse 2 has rows in the staging area already"},
  };
  for (const test_case& c : cases) {
    const std::string refusal = rows_refusal(staged, committed, run, c.step);
    EXPECT_EQ(refusal.substr(0, c.expected.size()), c.expected) << refusal;
    EXPECT_EQ(refusal.empty(), c.expected.empty()) << refusal;
  }
}

TEST(load_record, a_load_on_the_live_clock_is_resumed_only_by_its_own_run) {
  load_identity first = identity();
  first.clock = std::string(k_live_clock_from) + "2027-01-05 02:30:00 (process 71)";
  load_identity later = first;
  later.clock = std::string(k_live_clock_from) + "2027-01-05 02:30:00 (process 72)";
  const rows_step resume{.first = 1, .last = 4, .resume = true, .keys = true};
  EXPECT_EQ(rows_refusal(record_settings_of(first), {}, first, resume).find("live clock"),
            std::string::npos);
  EXPECT_EQ(rows_refusal(record_settings_of(first), {}, later, resume),
            "staging was created with the live clock from 2027-01-05 02:30:00 (process 71), this"
            " run has the live clock from 2027-01-05 02:30:00 (process 72): the dates of a load"
            " on the live clock cannot be drawn again by another run; load it anew, with --now"
            " at every step to load in steps or to resume");
}

}  // namespace
}  // namespace tpccgen
