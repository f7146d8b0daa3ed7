// The estimate of a run's bytes (the free-space check before writing) against the files the
// program writes: for each table, within 2 % of its file, under both rule sets, plain and
// compressed, and for a shard whose warehouse numbers have two digits.
#include "output/size_estimate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "output/row_format.h"
#include "run_program.h"

namespace {

struct estimate_case {
  const char* name;
  std::vector<std::string> options;
  const char* rules;
  tpccgen::compression kind;
  int first;  // the warehouses the run writes
  int last;
};

// Names the case in failure messages.
void PrintTo(const estimate_case& test_case, std::ostream* out) { *out << test_case.name; }

class size_estimate : public ::testing::TestWithParam<estimate_case> {};

TEST_P(size_estimate, is_within_two_percent_of_each_file) {
  const estimate_case& param = GetParam();
  const cli_test::temp_dir out;
  std::vector<std::string> args = {
      "-q", "-o", out.str(), "-s", "5", "--now", "2024-01-01 12:00:00"};
  args.insert(args.end(), param.options.begin(), param.options.end());
  const cli_test::program_result result = cli_test::run_tpccgen(args);
  ASSERT_EQ(result.status, 0) << result.err;
  for (const tpccgen::table_entry& table : tpccgen::k_tables) {
    const std::filesystem::path file =
        out / (tpccgen::k_csv_format.file_name(table) + tpccgen::file_suffix(param.kind));
    if (!std::filesystem::exists(file)) continue;
    const auto actual = static_cast<double>(std::filesystem::file_size(file));
    const auto estimate = static_cast<double>(
        tpccgen::estimated_table_bytes(table, param.rules, param.kind, param.first, param.last));
    // A few hundred bytes of slack for the tables of a few rows.
    EXPECT_NEAR(estimate, actual, 0.02 * actual + 300) << table.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    runs, size_estimate,
    ::testing::Values(
        estimate_case{"basic", {"-w", "1"}, "basic", tpccgen::compression::none, 1, 1},
        estimate_case{
            "tpcc", {"-w", "2", "--rules", "tpcc"}, "tpcc", tpccgen::compression::none, 1, 2},
        estimate_case{"basic_zstd",
                      {"-w", "1", "--compress", "zstd"},
                      "basic",
                      tpccgen::compression::zstd,
                      1,
                      1},
        estimate_case{"tpcc_gzip",
                      {"-w", "1", "--rules", "tpcc", "--compress", "gzip"},
                      "tpcc",
                      tpccgen::compression::gzip,
                      1,
                      1},
        estimate_case{"shard_of_two_digit_warehouses",
                      {"-w", "12", "--shard", "4/4", "-t", "warehouse,district,history,new_orders"},
                      "basic",
                      tpccgen::compression::none,
                      10,
                      12}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
