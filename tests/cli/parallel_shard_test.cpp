// Runs that must give the same bytes as one plain run with the same seed and clock: any
// number of worker threads, any split into shards, any warehouse count for the warehouses
// both runs hold, and any subset of the tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "generation.h"
#include "run_program.h"

namespace {

namespace fs = cli_test::fs;
using cli_test::program_result;
using cli_test::temp_dir;

constexpr const char* k_seed = "987654321";
constexpr const char* k_now = "2025-03-30 01:30:00";

// A run with the fixed seed and clock into `dir`; expects it to succeed.
program_result generate(const temp_dir& dir, int warehouses, std::vector<std::string> more = {},
                        const cli_test::line_watch& on_line = {}) {
  std::vector<std::string> args = {"-o", dir.str(), "-w",    std::to_string(warehouses),
                                   "-s", k_seed,    "--now", k_now};
  args.insert(args.end(), more.begin(), more.end());
  program_result result = cli_test::run_tpccgen(args, on_line);
  EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args) << "\n" << result.err;
  return result;
}

std::string csv(const std::string& table) { return table + ".csv"; }

TEST(Parallel, SameBytesForEveryJobCount) {
  constexpr int W = 3;
  const temp_dir whole;
  generate(whole, W);
  for (const char* jobs : {"1", "2", "7"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const temp_dir dir;
    const program_result result = generate(dir, W, {"--jobs", jobs});
    EXPECT_EQ(result.out, cli_test::expected_stdout(dir.path()));
    EXPECT_EQ(cli_test::list_dir(dir.path()), cli_test::csv_names(cli_test::k_tables));
    for (const std::string& table : cli_test::k_tables) {
      EXPECT_EQ(cli_test::compare_files(whole / csv(table), dir / csv(table)), "");
    }
  }
}

// Shards 1..N, run one after another, each into a directory of its own: every shard's file
// has the whole run's header, and their rows, in shard order, are the whole run's rows byte
// for byte (the credit coins included). Only shard 1 writes the item table.
TEST(Shards, ConcatenateToTheWholeRun) {
  constexpr int W = 7;
  const temp_dir whole;
  generate(whole, W);
  for (const int count : {1, 3, 7}) {
    std::map<std::string, std::uint64_t> offset;  // where the next shard's rows must start
    for (const std::string& table : cli_test::k_tables) {
      offset[table] = cli_test::header_bytes(whole / csv(table));
    }
    for (int index = 1; index <= count; ++index) {
      const std::string shard = std::to_string(index) + "/" + std::to_string(count);
      SCOPED_TRACE("--shard " + shard);
      const temp_dir dir;
      const program_result result = generate(dir, W, {"--shard", shard});
      EXPECT_EQ(result.out, cli_test::expected_stdout(dir.path()));
      std::vector<std::string> tables = cli_test::k_tables;
      if (index > 1) std::erase(tables, "item");
      ASSERT_EQ(cli_test::list_dir(dir.path()), cli_test::csv_names(tables));
      for (const std::string& table : tables) {
        const fs::path part = dir / csv(table);
        const std::uint64_t header = cli_test::header_bytes(part);
        const std::uint64_t rows = fs::file_size(part) - header;
        EXPECT_EQ(header, cli_test::header_bytes(whole / csv(table))) << table;
        EXPECT_EQ(cli_test::first_difference(whole / csv(table), 0, part, 0, header), std::nullopt)
            << table << ": header differs";
        const auto difference =
            cli_test::first_difference(whole / csv(table), offset[table], part, header, rows);
        EXPECT_EQ(difference, std::nullopt) << table << ": rows differ at byte "
                                            << difference.value_or(0) << " of the shard's rows";
        offset[table] += rows;
      }
    }
    for (const std::string& table : cli_test::k_tables) {
      EXPECT_EQ(offset[table], fs::file_size(whole / csv(table)))
          << table << " with " << count << " shards";
    }
  }
}

// Checked on its own against the rand() sequence, so that a fault shared by the whole run and
// the shards shows too: the k-th customer of the data set takes the k-th value of rand().
TEST(Shards, CreditCoinsContinueTheWholeSequence) {
  constexpr int W = 3;
  const std::vector<std::pair<int, int>> shards = {{1, 3}, {2, 3}, {3, 3}, {2, 2}};
  for (const auto& [index, count] : shards) {
    const std::string shard = std::to_string(index) + "/" + std::to_string(count);
    SCOPED_TRACE("--shard " + shard);
    const tpccgen::warehouse_span span = tpccgen::shard_warehouses(W, index, count);
    const temp_dir dir;
    generate(dir, W, {"--shard", shard, "-t", "customer"});
    const std::string customers = cli_test::read_file(dir / "customer.csv");
    const std::vector<std::string_view> credit = cli_test::csv_column(customers, 13);
    const std::vector<std::string_view> warehouse = cli_test::csv_column(customers, 2);
    ASSERT_EQ(credit.size(), 30000U * static_cast<unsigned>(span.last - span.first + 1));
    EXPECT_EQ(warehouse.front(), std::to_string(span.first));
    EXPECT_EQ(warehouse.back(), std::to_string(span.last));
    std::srand(1);
    for (int skipped = 0; skipped < 30000 * (span.first - 1); ++skipped) std::rand();
    std::size_t wrong = 0;
    std::size_t first_wrong = 0;
    for (std::size_t row = 0; row < credit.size(); ++row) {
      const char* expected = (std::rand() & 1) != 0 ? "GC" : "BC";
      if (credit[row] != expected && wrong++ == 0) first_wrong = row;
    }
    EXPECT_EQ(wrong, 0U) << "first at customer row " << first_wrong + 1;
  }
}

// The files of W = 2 are the first part of those of W = 3; the item table is the same.
TEST(Shards, RowsOfAWarehouseDoNotDependOnW) {
  const temp_dir two;
  const temp_dir three;
  generate(two, 2);
  generate(three, 3);
  for (const std::string& table : cli_test::k_tables) {
    SCOPED_TRACE(table);
    const std::uint64_t size_two = fs::file_size(two / csv(table));
    const std::uint64_t size_three = fs::file_size(three / csv(table));
    if (table == "item") {
      EXPECT_EQ(size_two, size_three);
    } else {
      EXPECT_LT(size_two, size_three);
    }
    EXPECT_EQ(cli_test::first_difference(two / csv(table), 0, three / csv(table), 0, size_two),
              std::nullopt);
  }
}

// -t writes the named tables and no others, with the same bytes as a run of all tables; the
// console lines follow what ran, in their fixed order whatever order the tables are named in,
// each once the tables it reports are complete; the progress bar names only those tables.
TEST(Tables, OnlyTheNamedTablesInTheFixedOrder) {
  constexpr int W = 2;
  const temp_dir whole;
  generate(whole, W);
  struct tables_case {
    std::string list;
    std::vector<std::string> written;  // in the fixed order
  };
  const std::vector<tables_case> cases = {
      {"warehouse", {"warehouse"}},
      {"stock,item", {"item", "stock"}},
      {"order_line,district,new_orders", {"district", "new_orders", "order_line"}},
      {"history,customer,stock,orders", {"stock", "customer", "history", "orders"}},
      {"item", {"item"}},
  };
  for (const tables_case& test : cases) {
    SCOPED_TRACE("-t " + test.list);
    const temp_dir dir;
    cli_test::console_watch watch(dir.path(), test.written);
    const program_result result = generate(dir, W, {"-t", test.list, "--progress"}, watch.watch());
    EXPECT_EQ(cli_test::list_dir(dir.path()), cli_test::csv_names(test.written));
    for (const std::string& table : test.written) {
      EXPECT_EQ(cli_test::compare_files(whole / csv(table), dir / csv(table)), "");
    }

    std::string expected_out;
    for (const std::string& table : test.written) {
      if (table == "warehouse") {
        expected_out +=
            "File saved at: " + fs::canonical(dir / "warehouse.csv").string() + "\nwarehoue_ok\n";
      }
      if (table == "stock") expected_out += "stock_ok\n";
    }
    expected_out += "Data generation completed.\n";
    EXPECT_EQ(result.out, expected_out);

    EXPECT_EQ(watch.problems(), "");
    EXPECT_EQ(cli_test::check_progress_bar(result.err, dir.path(), test.written), "") << result.err;
  }
}

}  // namespace
