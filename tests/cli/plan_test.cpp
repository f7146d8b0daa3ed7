// --plan against the files a run then writes: the same tables, each file's bytes (plain and
// compressed) and rows within 3 % of the plan's, the total too, and nothing written by the plan;
// and against the database a load makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

struct plan_case {
  const char* name;
  std::vector<std::string> options;     // the same for the plan and the run
  const char* suffix;                   // of the files the run writes
  const char* expected_line = nullptr;  // a part of the plan's head
};

void PrintTo(const plan_case& test_case, std::ostream* out) { *out << test_case.name; }

// One table's line of the plan: its rows and the bytes of its file as the run writes it (the
// last column: compressed when the run compresses).
struct planned_table {
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
};

std::uint64_t number(std::string text) {
  std::erase(text, ',');
  return std::stoull(text);
}

// The plan's table lines by name, "total" included.
std::map<std::string, planned_table> planned_tables(const std::string& plan) {
  std::map<std::string, planned_table> tables;
  const std::vector<std::string> lines = cli_test::split_lines(plan);
  std::size_t at = 0;
  while (at < lines.size() && !lines[at].starts_with("table ")) ++at;
  for (++at; at < lines.size() && !lines[at].starts_with("Disk:"); ++at) {
    std::istringstream fields(lines[at]);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    tables[words.front()] = {number(words[1]), number(words.back())};
  }
  return tables;
}

std::uint64_t line_count(const fs::path& file) {
  const std::string text = cli_test::read_file(file);
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

class plan : public ::testing::TestWithParam<plan_case> {};

TEST_P(plan, is_within_three_percent_of_the_files_written) {
  const plan_case& param = GetParam();
  const cli_test::temp_dir out;
  std::vector<std::string> args = {"-o", out.str(), "-s", "5", "--now", "2024-01-01 12:00:00"};
  args.insert(args.end(), param.options.begin(), param.options.end());
  std::vector<std::string> plan_args = args;
  plan_args.push_back("--plan");
  const cli_test::program_result planned = cli_test::run_tpccgen(plan_args);
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_TRUE(cli_test::list_dir(out.path()).empty()) << "the plan wrote a file";
  EXPECT_NE(planned.out.find("Disk: the files need about "), std::string::npos) << planned.out;
  EXPECT_NE(planned.out.find(out.str() + ", which has "), std::string::npos) << planned.out;
  if (param.expected_line != nullptr) {
    EXPECT_NE(planned.out.find(param.expected_line), std::string::npos) << planned.out;
  }

  const cli_test::program_result run = cli_test::run_tpccgen(args);
  ASSERT_EQ(run.status, 0) << run.err;
  if (param.expected_line != nullptr) {
    EXPECT_NE(run.out.find(param.expected_line), std::string::npos) << run.out;
  }
  std::map<std::string, planned_table> tables = planned_tables(planned.out);
  const planned_table total = tables["total"];
  tables.erase("total");
  std::vector<std::string> planned_files;
  for (const auto& [table, figures] : tables) planned_files.push_back(table + param.suffix);
  std::ranges::sort(planned_files);
  ASSERT_EQ(planned_files, cli_test::list_dir(out.path())) << planned.out;

  std::uint64_t written = 0;
  for (const auto& [table, figures] : tables) {
    SCOPED_TRACE(table);
    const fs::path file = out / (table + param.suffix);
    const auto bytes = static_cast<double>(fs::file_size(file));
    written += fs::file_size(file);
    // A few hundred bytes of slack for the tables of a few rows.
    EXPECT_NEAR(static_cast<double>(figures.bytes), bytes, 0.03 * bytes + 300);
    if (std::string(param.suffix) == ".csv") {
      const auto rows = static_cast<double>(line_count(file) - 1);
      EXPECT_NEAR(static_cast<double>(figures.rows), rows, 0.03 * rows);
    }
  }
  EXPECT_NEAR(static_cast<double>(total.bytes), static_cast<double>(written),
              0.03 * static_cast<double>(written));
}

// A plan of a load connects to nothing and creates nothing; the size it gives an SQLite
// database is within 3 % of the file the load then makes.
TEST(plan_of_a_load, gives_the_database_size_and_creates_nothing) {
  const cli_test::temp_dir out;
  const std::string database = (out / "tpcc.db").string();
  const std::vector<std::string> args = {"-w", "2", "-s", "5", "--load", "sqlite:" + database};
  std::vector<std::string> plan_args = args;
  plan_args.push_back("--plan");
  const cli_test::program_result planned = cli_test::run_tpccgen(plan_args);
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_TRUE(cli_test::list_dir(out.path()).empty()) << "the plan created a file";
  const std::string head = "Disk: the database takes about ";
  const std::size_t at = planned.out.find(head);
  ASSERT_NE(at, std::string::npos) << planned.out;
  EXPECT_NE(planned.out.find("in " + out.str() + ", which has "), std::string::npos) << planned.out;
  const double planned_mb = std::stod(planned.out.substr(at + head.size()));
  ASSERT_NE(planned.out.find(" MB once loaded", at), std::string::npos) << planned.out;

  const cli_test::program_result loaded = cli_test::run_tpccgen(args);
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  const double actual_mb = static_cast<double>(fs::file_size(database)) / 1e6;
  EXPECT_NEAR(planned_mb, actual_mb, 0.03 * actual_mb);

  for (const char* server :
       {"postgresql://nobody@db.invalid/tpcc", "mysql://nobody@db.invalid/tpcc"}) {
    const cli_test::program_result remote =
        cli_test::run_tpccgen({"-w", "2", "--load", server, "--plan"});
    EXPECT_EQ(remote.status, 0) << remote.err;
    EXPECT_NE(remote.out.find("the space free is the server's"), std::string::npos) << remote.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    runs, plan,
    ::testing::Values(
        plan_case{"basic", {"-w", "2"}, ".csv"},
        plan_case{"tpcc_zstd", {"-w", "1", "--rules", "tpcc", "--compress", "zstd"}, ".csv.zst"},
        plan_case{"gzip", {"-w", "1", "--compress", "gzip"}, ".csv.gz"},
        plan_case{"size_of_two_warehouses",
                  {"--size", "150MB"},
                  ".csv",
                  "--size 150MB: W = 2, whose files take about "},
        plan_case{"shard_without_the_item_table",
                  {"-w", "2", "--shard", "2/2", "-t", "item,stock,order_line"},
                  ".csv"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
