// The largest data set, W = 100000: it is accepted, its shards cover it, its row counts pass
// 2^32 and are counted without overflow, and its last warehouse is written with its own key.
// Nothing here writes more than one warehouse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "command_line.h"
#include "generation.h"
#include "harness.h"

namespace tpccgen::faults {
namespace {

using ::testing::IsEmpty;

constexpr int k_largest = 100000;

int parse(std::vector<std::string> arguments, run_options& options) {
  arguments.insert(arguments.begin(), "tpccgen");
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::FILE* sink = std::tmpfile();
  const int status =
      parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), options, sink, sink);
  std::fclose(sink);
  return status;
}

TEST(largest_data_set, is_accepted_and_one_more_warehouse_is_not) {
  run_options options;
  EXPECT_EQ(parse({"-w", "100000", "--shard", "100000/100000"}, options), -1);
  EXPECT_EQ(options.warehouses, k_largest);
  EXPECT_EQ(options.shard_index, k_largest);
  EXPECT_EQ(options.shard_count, k_largest);
  run_options rejected;
  EXPECT_EQ(parse({"-w", "100001"}, rejected), 2);
}

TEST(largest_data_set, shards_cover_every_warehouse_once_in_order_and_evenly) {
  for (const int count : {1, 2, 3, 7, 999, 65536, 99999, k_largest}) {
    int next = 1;
    int smallest = k_largest;
    int largest = 0;
    for (int index = 1; index <= count; ++index) {
      const warehouse_span span = shard_warehouses(k_largest, index, count);
      ASSERT_EQ(span.first, next) << "shard " << index << " of " << count;
      ASSERT_GE(span.last, span.first) << "shard " << index << " of " << count;
      smallest = std::min(smallest, span.last - span.first + 1);
      largest = std::max(largest, span.last - span.first + 1);
      next = span.last + 1;
    }
    EXPECT_EQ(next, k_largest + 1) << count << " shards";
    EXPECT_LE(largest - smallest, 1) << count << " shards";
  }
}

// The progress bar shows a table's row total as soon as the table starts, so a run of the
// whole largest data set shows it at once and is then stopped.
struct total_case {
  const char* table;
  std::uint64_t lowest;
  std::uint64_t highest;
};

// Names the case in test listings.
void PrintTo(const total_case& test_case, std::ostream* out) { *out << test_case.table; }

class largest_row_total : public ::testing::TestWithParam<total_case> {};

TEST_P(largest_row_total, is_counted_in_64_bits) {
  const total_case& param = GetParam();
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  // Stopped at its first progress line, the run needs no room for its terabytes.
  child run({"-o", out.string(), "-w", "100000", "-t", param.table, "-j", "1", "--seed", "1",
             "--progress", "--no-space-check"});
  const std::regex total(R"(/ ([0-9]+) rows)");
  std::smatch found;
  std::string progress;
  ASSERT_TRUE(wait_until([&] {
    progress = run.err_so_far();
    return std::regex_search(progress, found, total) || run.finished();
  })) << "no progress line";
  run.send(SIGTERM);
  const child_result result = run.wait();
  ASSERT_FALSE(found.empty()) << "no progress line: " << result.err;

  const std::uint64_t rows = std::stoull(found[1].str());
  EXPECT_GE(rows, param.lowest);
  EXPECT_LE(rows, param.highest);
  EXPECT_EQ(result.signal(), SIGTERM);
  EXPECT_THAT(hidden_entries(out), IsEmpty());
}

constexpr std::uint64_t k_w = k_largest;
INSTANTIATE_TEST_SUITE_P(
    tables, largest_row_total,
    ::testing::Values(total_case{"stock", k_w * 100000, k_w * 100000},
                      total_case{"customer", k_w * 30000, k_w * 30000},
                      // 5 to 15 lines per order: the total is an estimate within those bounds.
                      total_case{"order_line", k_w * 30000 * 5, k_w * 30000 * 15}),
    [](const auto& test) { return std::string(test.param.table); });

// The rows of one table file, each split at its commas; the header is dropped.
std::vector<std::vector<std::string>> rows_of(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos;
         start = comma + 1) {
      fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    rows.push_back(std::move(fields));
  }
  return rows;
}

TEST(largest_data_set, last_shard_writes_the_last_warehouse) {
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  ASSERT_TRUE(succeeded(generate(out,
                                 {"-w", "100000", "--shard", "100000/100000", "-t",
                                  "warehouse,stock,district,customer,new_orders"},
                                 1)));

  struct table_case {
    const char* file;
    std::size_t rows;
    std::size_t warehouse_column;  // 100000 in every row
    const char* last_key;          // the first field of the last row
  };
  for (const table_case table :
       {table_case{"warehouse.csv", 1, 0, "100000"}, table_case{"stock.csv", 100000, 1, "100000"},
        table_case{"district.csv", 10, 1, "10"}, table_case{"customer.csv", 30000, 2, "3000"},
        table_case{"new_orders.csv", 9000, 2, "3000"}}) {
    const auto rows = rows_of(out / table.file);
    ASSERT_EQ(rows.size(), table.rows) << table.file;
    for (std::size_t row = 0; row < rows.size(); ++row) {
      ASSERT_EQ(rows[row].at(table.warehouse_column), "100000") << table.file << " row " << row;
    }
    EXPECT_EQ(rows.back().front(), table.last_key) << table.file;
  }
}

}  // namespace
}  // namespace tpccgen::faults
