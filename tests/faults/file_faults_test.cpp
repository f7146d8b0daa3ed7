// Real file-system failures: a disk that fills part-way through a table, output directories
// that cannot be written or are not directories, a table name taken by a directory, and a
// stdout that cannot be written. Each run must leave every table file either old or new and
// whole, and say what went wrong on one stderr line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "harness.h"

namespace tpccgen::faults {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::uintmax_t k_mib = std::uintmax_t{1} << 20;

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// ---------------------------------------------------------------------------------------------
// Disk full part-way through the stock table, after the warehouse and item tables are done.

enum class filler { tmpfs, file_size_limit };

struct disk_full_case {
  const char* name;
  filler way;
  std::vector<std::string> jobs;
};

// Names the case in test listings.
void PrintTo(const disk_full_case& test_case, std::ostream* out) { *out << test_case.name; }

class disk_full : public ::testing::TestWithParam<disk_full_case> {};

TEST_P(disk_full, keeps_the_old_table_and_the_tables_finished_before) {
  const disk_full_case& param = GetParam();
  scratch_dir scratch;
  fs::path out;
  child_setup setup;
  std::string reason;
  if (param.way == filler::tmpfs) {
    // The old warehouse, item and stock files of one warehouse take about 39 MiB: this leaves
    // room for a new item table (7 MiB) but not for a new stock table of two warehouses
    // (62 MiB) beside the old one.
    const auto mounted = scratch.make_tmpfs("out", 56 * k_mib);
    if (!mounted) GTEST_SKIP() << "this process may not mount a tmpfs";
    out = *mounted;
    reason = "No space left on device";
  } else {
    out = scratch.make_dir("out");
    setup.file_size_limit = 16 * k_mib;  // above the item table, below the stock table
    reason = "File too large";
  }
  ASSERT_TRUE(succeeded(generate(out, {"-w", "1", "-t", "warehouse,item,stock"}, 1)));
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "2", "-t", "warehouse,item,stock"}, 2)));
  const tree_snapshot old_files = snapshot(out);
  const tree_snapshot new_files = snapshot(reference);

  std::vector<std::string> arguments = {"-o", out.string(), "-w", "2", "-t",
                                        "warehouse,item,stock"};
  arguments.insert(arguments.end(), param.jobs.begin(), param.jobs.end());
  const child_result result = run(pinned(arguments, 2), setup);

  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_EQ(result.err, "tpccgen: " + (out / "stock.csv").string() + ": " + reason + "\n");
  EXPECT_THAT(result.out_lines(), ElementsAre(StartsWith("File saved at: "), "warehoue_ok"));
  tree_snapshot expected = old_files;
  expected["warehouse.csv"] = new_files.at("warehouse.csv");
  expected["item.csv"] = new_files.at("item.csv");
  const tree_snapshot after = snapshot(out);
  EXPECT_EQ(after, expected) << "found:\n" << describe(after) << "expected:\n" << describe(expected);
}

INSTANTIATE_TEST_SUITE_P(
    ways, disk_full,
    ::testing::Values(disk_full_case{"tmpfs_one_job", filler::tmpfs, {"-j", "1"}},
                      disk_full_case{"tmpfs_all_cores", filler::tmpfs, {}},
                      disk_full_case{"file_size_limit_one_job", filler::file_size_limit, {"-j", "1"}},
                      disk_full_case{"file_size_limit_all_cores", filler::file_size_limit, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// Output directories that cannot take the files. Every case starts from root/out holding an
// old run's warehouse, district and new_orders files and runs those three tables again.

struct place_case {
  const char* name;
  // Shapes the case under `root` and returns the --output-dir value.
  std::string (*arrange)(const fs::path& root);
  bool unprivileged;
  int exit_code;
  // The whole of stderr, "{o}" standing for the --output-dir value; empty on success.
  const char* error;
  // The entries of root that the run replaces with the new run's files.
  std::vector<std::string> replaced;
};

// Names the case in test listings.
void PrintTo(const place_case& test_case, std::ostream* out) { *out << test_case.name; }

const std::vector<std::string> k_place_tables = {"-w", "1", "-t", "warehouse,district,new_orders"};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class unusable_output : public ::testing::TestWithParam<place_case> {};

TEST_P(unusable_output, fails_as_expected_and_changes_nothing_else) {
  const place_case& param = GetParam();
  scratch_dir scratch;
  const fs::path root = scratch.make_dir("root");
  ASSERT_TRUE(succeeded(generate(scratch.make_dir("root/out"), k_place_tables, 1)));
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, k_place_tables, 2)));
  const std::string output_dir = param.arrange(root);
  const tree_snapshot before = snapshot(root);

  std::vector<std::string> arguments = {"-o", output_dir};
  arguments.insert(arguments.end(), k_place_tables.begin(), k_place_tables.end());
  child_setup setup;
  setup.unprivileged = param.unprivileged;
  const child_result result = run(pinned(arguments, 2), setup);
  if (result.exit_code() == 127 && result.err.starts_with("setuid")) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user: " << result.err;
  }

  EXPECT_EQ(result.exit_code(), param.exit_code) << result.err;
  EXPECT_EQ(result.err, replace_all(param.error, "{o}", output_dir));
  if (param.exit_code == 0) {
    EXPECT_EQ(result.out_lines().front(),
              "File saved at: " + fs::canonical(root / "out" / "warehouse.csv").string());
  } else {
    EXPECT_THAT(result.out, Not(HasSubstr("Data generation completed.")));
  }
  tree_snapshot expected = before;
  for (const std::string& name : param.replaced) {
    expected[name] = snapshot(reference).at(fs::path(name).filename().string());
  }
  const tree_snapshot after = snapshot(root);
  EXPECT_EQ(after, expected) << "found:\n" << describe(after) << "expected:\n" << describe(expected);
}

INSTANTIATE_TEST_SUITE_P(
    places, unusable_output,
    ::testing::Values(
        place_case{"read_only_directory",
                   [](const fs::path& root) {
                     fs::permissions(root / "out", fs::perms::owner_write | fs::perms::group_write |
                                                       fs::perms::others_write,
                                     fs::perm_options::remove);
                     return (root / "out").string();
                   },
                   true, 1, "tpccgen: {o}/warehouse.csv: Permission denied\n", {}},
        place_case{"missing_directory",
                   [](const fs::path& root) { return (root / "missing").string(); }, false, 1,
                   "tpccgen: {o}: No such file or directory\n", {}},
        place_case{"file_as_directory",
                   [](const fs::path& root) {
                     write_text(root / "notes.txt", "not a directory\n");
                     return (root / "notes.txt").string();
                   },
                   false, 1, "tpccgen: {o}: Not a directory\n", {}},
        place_case{"path_through_a_file",
                   [](const fs::path& root) {
                     write_text(root / "notes.txt", "not a directory\n");
                     return (root / "notes.txt" / "out").string();
                   },
                   false, 1, "tpccgen: {o}: Not a directory\n", {}},
        place_case{"directory_as_table_file",
                   // district.csv is a directory holding a file: warehouse.csv is replaced,
                   // district.csv cannot be, and new_orders.csv is never started.
                   [](const fs::path& root) {
                     fs::remove(root / "out" / "district.csv");
                     fs::create_directory(root / "out" / "district.csv");
                     write_text(root / "out" / "district.csv" / "keep.txt", "kept\n");
                     return (root / "out").string();
                   },
                   false, 1, "tpccgen: {o}/district.csv: Is a directory\n", {"out/warehouse.csv"}},
        place_case{"symbolic_link_to_directory",
                   [](const fs::path& root) {
                     fs::create_directory_symlink("out", root / "link");
                     return (root / "link").string();
                   },
                   false, 0, "",
                   {"out/warehouse.csv", "out/district.csv", "out/new_orders.csv"}},
        place_case{"dangling_symbolic_link",
                   [](const fs::path& root) {
                     fs::create_directory_symlink("gone", root / "link");
                     return (root / "link").string();
                   },
                   false, 1, "tpccgen: {o}: No such file or directory\n", {}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// A stdout that cannot be written: the files are complete, the run still reports the failure.

TEST(unwritable_stdout, is_a_failure_after_the_files_are_complete) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "1", "-t", "warehouse,district"}, 1)));
  child_setup setup;
  setup.stdout_path = "/dev/full";

  const child_result result =
      run(pinned({"-o", out.string(), "-w", "1", "-t", "warehouse,district"}, 1), setup);

  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_EQ(result.err, "tpccgen: stdout: write error\n");
  EXPECT_EQ(snapshot(out), snapshot(reference));
}

}  // namespace
}  // namespace tpccgen::faults
