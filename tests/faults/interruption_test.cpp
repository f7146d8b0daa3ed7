// Runs that end before their time or share a directory: every fatal signal in the middle of
// the stock table, signals ignored at start, a script stopped by Ctrl-C, SIGKILL in the middle,
// and two runs at once into one directory. Afterwards every <table>.csv is some run's complete
// file, and no temporary file looks like a table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/vfs.h>

#include "harness.h"

namespace tpccgen::faults {
namespace {

using ::testing::IsEmpty;

constexpr std::uintmax_t k_started_bytes = std::uintmax_t{1} << 20;

// A directory holding an old run's warehouse and stock files (or those of `tables`), and a
// run of those tables for `warehouses` warehouses (31 MiB of stock each; by default 100, so
// that the run is far from done when a loaded machine lets the test see it) into it that has
// written its first MiB and is still writing.
struct stock_run_in_progress {
  scratch_dir scratch;
  fs::path out = scratch.make_dir("out");
  std::string tables = "stock";
  tree_snapshot old_files;
  std::unique_ptr<child> run;

  // Call with ASSERT_NO_FATAL_FAILURE.
  void start(const std::vector<std::string>& jobs, const child_setup& setup = {},
             int warehouses = 100) {
    ASSERT_TRUE(succeeded(generate(out, {"-w", "1", "-t", "warehouse," + tables}, 1)));
    old_files = snapshot(out);
    run = std::make_unique<child>(pinned(stock_arguments(jobs, warehouses), 2), setup);
    ASSERT_TRUE(wait_until([&] {
      return run->finished() || largest_open_file(out) >= k_started_bytes;
    })) << "the run did not start writing stock.csv";
    ASSERT_FALSE(run->finished()) << "the run ended before it could be interrupted:\n"
                                  << run->wait().err;
  }

  std::vector<std::string> stock_arguments(const std::vector<std::string>& jobs,
                                           int warehouses) const {
    // The run is stopped long before it would fill the disk, which may lack the room for all
    // of it.
    std::vector<std::string> arguments = {"-o", out.string(), "-w", std::to_string(warehouses),
                                          "-t", tables, "--no-space-check"};
    arguments.insert(arguments.end(), jobs.begin(), jobs.end());
    return arguments;
  }
};

const std::vector<std::vector<std::string>> k_job_counts = {{"-j", "1"}, {}};

std::string jobs_name(const std::vector<std::string>& jobs) {
  return jobs.empty() ? "all_cores" : "one_job";
}

class fatal_signal : public ::testing::TestWithParam<std::tuple<int, std::vector<std::string>>> {};

TEST_P(fatal_signal, removes_the_temporary_files_and_ends_the_run_by_the_same_signal) {
  const auto& [signal_number, jobs] = GetParam();
  stock_run_in_progress stock;
  ASSERT_NO_FATAL_FAILURE(stock.start(jobs));

  stock.run->send(signal_number);
  const child_result result = stock.run->wait();

  EXPECT_EQ(result.signal(), signal_number) << "exit status " << result.exit_code();
  EXPECT_EQ(result.out, "");  // neither "stock_ok" nor the completion line
  const tree_snapshot after = snapshot(stock.out);
  EXPECT_EQ(after, stock.old_files) << "found:\n" << describe(after);
}

INSTANTIATE_TEST_SUITE_P(signals, fatal_signal,
                         ::testing::Combine(::testing::ValuesIn(k_fatal_signals),
                                            ::testing::ValuesIn(k_job_counts)),
                         [](const auto& test) {
                           return signal_name(std::get<0>(test.param)) + "_" +
                                  jobs_name(std::get<1>(test.param));
                         });

class ignored_signals : public ::testing::TestWithParam<std::vector<std::string>> {};

// The warehouses of the run that the ignored signals reach: enough stock (31 MiB a warehouse)
// that the run still writes when a test on a busy machine sends them, yet compared whole.
constexpr int k_ignored_signals_warehouses = 24;

// As in a script's background job (SIGINT, SIGQUIT) or under nohup (SIGHUP).
TEST_P(ignored_signals, stay_ignored_and_the_run_completes) {
  child_setup setup;
  setup.ignored_signals = {SIGINT, SIGQUIT, SIGHUP};
  stock_run_in_progress stock;
  ASSERT_NO_FATAL_FAILURE(stock.start(GetParam(), setup, k_ignored_signals_warehouses));

  for (const int signal_number : setup.ignored_signals) stock.run->send(signal_number);
  const child_result result = stock.run->wait();

  ASSERT_TRUE(succeeded(result));
  const fs::path reference = stock.scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(
      generate(reference, {"-w", std::to_string(k_ignored_signals_warehouses), "-t", "stock"}, 2)));
  tree_snapshot expected = stock.old_files;
  expected["stock.csv"] = snapshot(reference).at("stock.csv");
  EXPECT_EQ(snapshot(stock.out), expected) << describe(snapshot(stock.out));
}

INSTANTIATE_TEST_SUITE_P(jobs, ignored_signals, ::testing::ValuesIn(k_job_counts),
                         [](const auto& test) { return jobs_name(test.param); });

// A script runs the program three times in a row; Ctrl-C reaches the whole process group in
// the middle of the first run. The run must die by SIGINT, so that bash, seeing its child
// killed by the signal it received too, stops the script instead of going on with the loop.
TEST(interrupted_script, stops_at_the_interrupted_run) {
  stock_run_in_progress stock;
  child_setup setup;
  setup.own_process_group = true;
  setup.shell_script = R"(for run in 1 2 3; do "$0" "$@"; echo "after run $run"; done)";
  ASSERT_NO_FATAL_FAILURE(stock.start({"-q"}, setup));

  stock.run->send_to_group(SIGINT);
  const child_result result = stock.run->wait();

  EXPECT_EQ(result.signal(), SIGINT) << "exit status " << result.exit_code();
  EXPECT_EQ(result.out, "");
  const tree_snapshot after = snapshot(stock.out);
  EXPECT_EQ(after, stock.old_files) << "found:\n" << describe(after);
}

// A signal that arrives while the run ends (the completion line out, main returning, static
// objects destroyed): the signal thread may still act on it, and must find its registry of
// temporary files intact. Each run ends either normally or by the signal, never otherwise.
TEST(signal_at_exit, ends_the_run_normally_or_by_the_signal) {
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  for (int attempt = 0; attempt < 30; ++attempt) {
    child run(pinned({"-o", out.string(), "-w", "1", "-t", "warehouse,district"}, 1));
    ASSERT_TRUE(wait_until([&] {
      return run.finished() || run.out_so_far().find("completed.") != std::string::npos;
    }));
    run.send(SIGTERM);
    const child_result result = run.wait();
    EXPECT_TRUE(result.exit_code() == 0 || result.signal() == SIGTERM)
        << "exit status " << result.exit_code() << ", signal " << result.signal() << ": "
        << result.err;
  }
  EXPECT_THAT(hidden_entries(out), IsEmpty());
}

// `tpccgen | head -1`: the console lines after the first meet a closed pipe. That is a write
// error, as on a full disk: the tables are completed, and the run reports it and fails.
class closed_pipe : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(closed_pipe, is_a_write_error_after_the_tables_are_complete) {
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "2"}, 1)));
  child_setup setup;
  setup.shell_script = R"("$0" "$@" | head -1; exit "${PIPESTATUS[0]}")";
  std::vector<std::string> arguments = {"-o", out.string(), "-w", "2"};
  arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());

  const child_result result = run(pinned(arguments, 1), setup);

  EXPECT_EQ(result.exit_code(), 1) << "signal " << result.signal();
  EXPECT_EQ(result.err, "tpccgen: stdout: Broken pipe\n");
  EXPECT_EQ(
      result.out_lines(),
      std::vector<std::string>{"File saved at: " + fs::canonical(out / "warehouse.csv").string()});
  EXPECT_EQ(snapshot(out), snapshot(reference));
}

INSTANTIATE_TEST_SUITE_P(jobs, closed_pipe, ::testing::ValuesIn(k_job_counts),
                         [](const auto& test) { return jobs_name(test.param); });

// SIGKILL while the stock and order_line tables of 100 warehouses (5 GB) are written side by
// side, right after their first MiB. Where the file system
// has unnamed files (O_TMPFILE: ext4, XFS, Btrfs, tmpfs), nothing is left; where the program
// cannot use them, the named temporary file of each table in flight is left, hidden and not
// named like a table. Either way the old tables stay, and the next run succeeds.
enum class place { scratch, tmpfs, without_unnamed_files };

struct kill_case {
  const char* name;
  place where;
  std::vector<std::string> jobs;
};

// Names the case in test listings.
void PrintTo(const kill_case& test_case, std::ostream* out) { *out << test_case.name; }

bool has_unnamed_files(const fs::path& directory) {
  struct statfs status {};
  if (::statfs(directory.c_str(), &status) != 0) return false;
  constexpr long k_ext4 = 0xEF53;
  constexpr long k_tmpfs = 0x01021994;
  constexpr long k_xfs = 0x58465342;
  constexpr long k_btrfs = 0x9123683E;
  const auto type = static_cast<long>(status.f_type);
  return type == k_ext4 || type == k_tmpfs || type == k_xfs || type == k_btrfs;
}

class killed_run : public ::testing::TestWithParam<kill_case> {};

TEST_P(killed_run, leaves_the_old_tables_and_the_next_run_succeeds) {
  const kill_case& param = GetParam();
  stock_run_in_progress stock;
  stock.tables = "stock,order_line";
  child_setup setup;
  if (param.where == place::tmpfs) {
    const auto mounted = stock.scratch.make_tmpfs("tmpfs", std::uintmax_t{2} << 30);
    if (!mounted) GTEST_SKIP() << "this process may not mount a tmpfs";
    stock.out = *mounted;
  } else if (param.where == place::scratch && !has_unnamed_files(stock.out)) {
    GTEST_SKIP() << stock.out << " is on a file system without O_TMPFILE";
  } else if (param.where == place::without_unnamed_files) {
#if defined(TPCCGEN_SANITIZED_PROGRAM)
    GTEST_SKIP() << "a sanitizer's runtime needs /proc";
#endif
    setup.without_proc = true;
  }
  ASSERT_NO_FATAL_FAILURE(stock.start(param.jobs, setup));

  stock.run->send(SIGKILL);
  const child_result result = stock.run->wait();
  if (result.exit_code() == 127) GTEST_SKIP() << "cannot set up the child: " << result.err;

  EXPECT_EQ(result.signal(), SIGKILL);
  tree_snapshot after = snapshot(stock.out);
  std::vector<std::string> left_over;
  for (const auto& [name, state] : after) {
    if (!stock.old_files.contains(name)) left_over.push_back(name);
  }
  if (param.where == place::without_unnamed_files) {
    EXPECT_GE(left_over.size(), 1U) << describe(after);
    EXPECT_LE(left_over.size(), 2U) << describe(after);
  } else {
    EXPECT_THAT(left_over, IsEmpty()) << describe(after);
  }
  for (const std::string& name : left_over) {
    EXPECT_TRUE(name.starts_with(".stock.csv.") || name.starts_with(".order_line.csv.")) << name;
    EXPECT_FALSE(name.ends_with(".csv")) << name;
    after.erase(name);
  }
  EXPECT_EQ(after, stock.old_files) << describe(after);

  const std::vector<std::string> next = {"-w", "1", "-t", "warehouse,stock,order_line"};
  ASSERT_TRUE(succeeded(generate(stock.out, next, 3)));
  const fs::path reference = stock.scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, next, 3)));
  after = snapshot(stock.out);
  for (const std::string& name : left_over) after.erase(name);
  EXPECT_EQ(after, snapshot(reference));
}

INSTANTIATE_TEST_SUITE_P(
    places, killed_run,
    ::testing::Values(
        kill_case{"scratch_two_jobs", place::scratch, {"-j", "2"}},
        kill_case{"scratch_all_cores", place::scratch, {}},
        kill_case{"tmpfs_two_jobs", place::tmpfs, {"-j", "2"}},
        kill_case{"without_unnamed_files_two_jobs", place::without_unnamed_files, {"-j", "2"}}),
    [](const auto& test) { return std::string(test.param.name); });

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
