// Runs that end before their time or share a directory: SIGINT and SIGTERM in the middle of the
// stock table, SIGKILL in the middle, and two runs at once into one directory. Afterwards every
// <table>.csv is some run's complete file, and no temporary file looks like a table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "harness.h"

namespace tpccgen::faults {
namespace {

using ::testing::IsEmpty;

constexpr std::uintmax_t k_started_bytes = std::uintmax_t{1} << 20;

// The size of the largest temporary file of `table_file` in `directory`, 0 when there is none.
std::uintmax_t temporary_size(const fs::path& directory, const std::string& table_file) {
  std::uintmax_t largest = 0;
  for (const std::string& name : hidden_entries(directory)) {
    std::error_code gone;  // the run may rename or remove it meanwhile
    if (name.starts_with("." + table_file + ".")) {
      largest = std::max(largest, fs::file_size(directory / name, gone));
    }
  }
  return largest;
}

// A directory holding an old run's warehouse and stock files, and a run of a stock table of 20
// warehouses (620 MiB) into it that has written its first MiB and is still writing.
struct stock_run_in_progress {
  scratch_dir scratch;
  fs::path out = scratch.make_dir("out");
  tree_snapshot old_files;
  std::unique_ptr<child> run;

  // Call with ASSERT_NO_FATAL_FAILURE.
  void start(const std::vector<std::string>& jobs) {
    ASSERT_TRUE(succeeded(generate(out, {"-w", "1", "-t", "warehouse,stock"}, 1)));
    old_files = snapshot(out);
    std::vector<std::string> arguments = {"-o", out.string(), "-w", "20", "-t", "stock"};
    arguments.insert(arguments.end(), jobs.begin(), jobs.end());
    run = std::make_unique<child>(pinned(arguments, 2));
    ASSERT_TRUE(wait_until([&] {
      return run->finished() || temporary_size(out, "stock.csv") >= k_started_bytes;
    })) << "the run did not start writing stock.csv";
    ASSERT_FALSE(run->finished()) << "the run ended before it could be interrupted:\n"
                                  << run->wait().err;
  }
};

struct interrupt_case {
  const char* name;
  int signal_number;
  std::vector<std::string> jobs;
};

// Names the case in test listings.
void PrintTo(const interrupt_case& test_case, std::ostream* out) { *out << test_case.name; }

class interrupted_run : public ::testing::TestWithParam<interrupt_case> {};

TEST_P(interrupted_run, removes_its_temporary_file_and_exits_with_128_plus_the_signal) {
  const interrupt_case& param = GetParam();
  stock_run_in_progress stock;
  ASSERT_NO_FATAL_FAILURE(stock.start(param.jobs));

  stock.run->send(param.signal_number);
  const child_result result = stock.run->wait();

  EXPECT_EQ(result.exit_code(), 128 + param.signal_number) << "signal " << result.signal();
  EXPECT_EQ(result.out, "");  // neither "stock_ok" nor the completion line
  const tree_snapshot after = snapshot(stock.out);
  EXPECT_EQ(after, stock.old_files) << "found:\n" << describe(after);
}

INSTANTIATE_TEST_SUITE_P(
    signals, interrupted_run,
    ::testing::Values(interrupt_case{"sigint_one_job", SIGINT, {"-j", "1"}},
                      interrupt_case{"sigint_all_cores", SIGINT, {}},
                      interrupt_case{"sigterm_one_job", SIGTERM, {"-j", "1"}},
                      interrupt_case{"sigterm_all_cores", SIGTERM, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(killed_run, leaves_old_tables_and_no_file_named_like_a_table_and_the_next_run_succeeds) {
  stock_run_in_progress stock;
  ASSERT_NO_FATAL_FAILURE(stock.start({}));

  stock.run->send(SIGKILL);
  const child_result result = stock.run->wait();

  EXPECT_EQ(result.signal(), SIGKILL);
  tree_snapshot after = snapshot(stock.out);
  std::vector<std::string> left_over;
  for (const auto& [name, state] : after) {
    if (!stock.old_files.contains(name)) left_over.push_back(name);
  }
  ASSERT_EQ(left_over.size(), 1U) << describe(after);
  EXPECT_TRUE(left_over[0].starts_with(".stock.csv.")) << left_over[0];
  EXPECT_FALSE(left_over[0].ends_with(".csv")) << left_over[0];
  after.erase(left_over[0]);
  EXPECT_EQ(after, stock.old_files) << describe(after);

  ASSERT_TRUE(succeeded(generate(stock.out, {"-w", "1", "-t", "warehouse,stock"}, 3)));
  const fs::path reference = stock.scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "1", "-t", "warehouse,stock"}, 3)));
  after = snapshot(stock.out);
  after.erase(left_over[0]);
  EXPECT_EQ(after, snapshot(reference));
}

TEST(concurrent_runs, leave_each_table_file_whole_from_one_of_them) {
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  const fs::path first_reference = scratch.make_dir("first");
  const fs::path second_reference = scratch.make_dir("second");
  const std::vector<std::string> size = {"-w", "2"};
  ASSERT_TRUE(succeeded(generate(first_reference, size, 1)));
  ASSERT_TRUE(succeeded(generate(second_reference, size, 2)));
  const tree_snapshot first = snapshot(first_reference);
  const tree_snapshot second = snapshot(second_reference);
  ASSERT_NE(first.at("stock.csv"), second.at("stock.csv"));

  child first_run(pinned({"-o", out.string(), "-w", "2"}, 1));
  child second_run(pinned({"-o", out.string(), "-w", "2"}, 2));
  EXPECT_TRUE(succeeded(first_run.wait()));
  EXPECT_TRUE(succeeded(second_run.wait()));

  const tree_snapshot after = snapshot(out);
  EXPECT_EQ(after.size(), first.size()) << describe(after);
  for (const auto& [name, state] : first) {
    ASSERT_TRUE(after.contains(name)) << name;
    EXPECT_TRUE(after.at(name) == state || after.at(name) == second.at(name))
        << name << " is neither run's file";
  }
  EXPECT_THAT(hidden_entries(out), IsEmpty());
}

}  // namespace
}  // namespace tpccgen::faults
