// The load record's checks: which setting differs, which warehouses overlap, which are missing.
#include "load/load_record.h"

#include <gtest/gtest.h>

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
