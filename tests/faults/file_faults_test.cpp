// Real file-system failures: a disk that fills part-way through a table, a run that cannot fit
// the free space, output directories that cannot be written or are not directories, a table
// name taken by a directory, and a stdout that cannot be written. Each run must leave every table file either old or new and
// whole, and say what went wrong on one stderr line. The tables of a run are written side by
// side and one failure cancels the others, so a table other than the failing one may end up
// either way; the tests hold each file to "the old one or the new one" and the failing table
// to the old one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "harness.h"

namespace tpccgen::faults {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uintmax_t k_mib = std::uintmax_t{1} << 20;

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string regex_escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// ---------------------------------------------------------------------------------------------
// Disk full part-way through the stock table, while the warehouse and item tables are written
// beside it.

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
  std::string failure;  // the tables that may meet the full disk, and the reason
  std::vector<std::string> space_check;
  if (param.way == filler::tmpfs) {
    // The old warehouse, item and stock files of one warehouse take about 38 MiB: this leaves
    // room for a new item table (7 MiB) but not for a new stock table of two warehouses
    // (62 MiB) beside the old one. The tables are written side by side, so whichever writes
    // next once the disk is full meets it; that is the stock table but for an odd schedule.
    const auto mounted = scratch.make_tmpfs("out", 56 * k_mib);
    if (!mounted) GTEST_SKIP() << "this process may not mount a tmpfs";
    out = *mounted;
    failure = "(warehouse|item|stock)\\.csv: No space left on device";
    // The run would fail before writing, on the estimate of its bytes: it goes on anyway, to
    // meet the full disk part-way.
    space_check.push_back("--no-space-check");
  } else {
    out = scratch.make_dir("out");
    setup.resource_limits = {{RLIMIT_FSIZE, 16 * k_mib}};  // above item, below stock
    failure = "(stock)\\.csv: File too large";
  }
  ASSERT_TRUE(succeeded(generate(out, {"-w", "1", "-t", "warehouse,item,stock"}, 1)));
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "2", "-t", "warehouse,item,stock"}, 2)));
  const tree_snapshot old_files = snapshot(out);
  const tree_snapshot new_files = snapshot(reference);

  std::vector<std::string> arguments = {"-o", out.string(), "-w", "2", "-t",
                                        "warehouse,item,stock"};
  arguments.insert(arguments.end(), param.jobs.begin(), param.jobs.end());
  arguments.insert(arguments.end(), space_check.begin(), space_check.end());
  const child_result result = run(pinned(arguments, 2), setup);

  EXPECT_EQ(result.exit_code(), 1);
  std::smatch failed;
  ASSERT_TRUE(std::regex_match(
      result.err, failed, std::regex("tpccgen: " + regex_escaped(out.string()) + "/" + failure + "\n")))
      << result.err;
  const tree_snapshot after = snapshot(out);
  expect_old_or_new(after, old_files, new_files);
  EXPECT_EQ(after.at(failed[1].str() + ".csv"), old_files.at(failed[1].str() + ".csv"));
  EXPECT_EQ(after.at("stock.csv"), old_files.at("stock.csv"));
  // stdout reports the warehouse table only once it is in place, and nothing after it.
  const std::vector<std::string> lines = result.out_lines();
  ASSERT_LE(lines.size(), 2U) << result.out;
  if (!lines.empty()) {
    EXPECT_EQ(lines[0], "File saved at: " + (fs::canonical(out) / "warehouse.csv").string());
    EXPECT_EQ(after.at("warehouse.csv"), new_files.at("warehouse.csv"));
  }
  if (lines.size() == 2) {
    EXPECT_EQ(lines[1], "warehoue_ok");
  }
}

INSTANTIATE_TEST_SUITE_P(
    ways, disk_full,
    ::testing::Values(disk_full_case{"tmpfs_one_job", filler::tmpfs, {"-j", "1"}},
                      disk_full_case{"tmpfs_all_cores", filler::tmpfs, {}},
                      disk_full_case{"file_size_limit_one_job", filler::file_size_limit, {"-j", "1"}},
                      disk_full_case{"file_size_limit_all_cores", filler::file_size_limit, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// A run whose files cannot fit the free space of their file system fails before it writes
// anything, saying how much it needs and how much is free; each shard counts its own part, and
// compressed files their compressed size.

struct free_space_case {
  const char* name;
  std::vector<std::string> options;
  bool fits;
};

// Names the case in test listings.
void PrintTo(const free_space_case& test_case, std::ostream* out) { *out << test_case.name; }

class free_space : public ::testing::TestWithParam<free_space_case> {};

TEST_P(free_space, a_run_that_cannot_fit_writes_nothing) {
  const free_space_case& param = GetParam();
  scratch_dir scratch;
  // About 70 MB free: one warehouse's plain files (72 MB) do not fit, its zstd files (49 MB)
  // and the second of two shards (65 MB, no item table) do.
  const auto mounted = scratch.make_tmpfs("out", 67 * k_mib);
  if (!mounted) GTEST_SKIP() << "this process may not mount a tmpfs";
  std::vector<std::string> arguments = {"-o", mounted->string()};
  arguments.insert(arguments.end(), param.options.begin(), param.options.end());

  const child_result result = run(pinned(arguments, 3));

  if (param.fits) {
    EXPECT_TRUE(succeeded(result));
    return;
  }
  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_TRUE(std::regex_match(
      result.err, std::regex("tpccgen: " + regex_escaped(mounted->string()) +
                             ": needs about [0-9]+ MB, [0-9]+ MB free; --no-space-check writes "
                             "anyway \\(a file system that compresses may hold it\\)\n")))
      << result.err;
  EXPECT_TRUE(snapshot(*mounted).empty()) << describe(snapshot(*mounted));
}

INSTANTIATE_TEST_SUITE_P(
    runs, free_space,
    ::testing::Values(
        free_space_case{"plain_does_not_fit", {"-w", "1"}, false},
        free_space_case{"compressed_fits", {"-w", "1", "--compress", "zstd"}, true},
        free_space_case{"whole_run_does_not_fit", {"-w", "2", "-j", "2"}, false},
        free_space_case{"a_shard_fits", {"-w", "2", "--shard", "2/2"}, true},
        free_space_case{"tpcc_rules_do_not_fit", {"-w", "1", "--rules", "tpcc"}, false}),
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
  // The whole of stderr as a pattern: "{o}" stands for the --output-dir value, "{t}" for any
  // of the run's table files (the first to fail is named); empty on success.
  const char* error;
  // The entries of root that the run replaces with the new run's files: on success all of
  // them, on failure any of them.
  std::vector<std::string> replaced;
};

// Names the case in test listings.
void PrintTo(const place_case& test_case, std::ostream* out) { *out << test_case.name; }

const std::vector<std::string> k_place_tables = {"-w", "1", "-t", "warehouse,district,new_orders"};

std::regex error_pattern(const std::string& error, const std::string& output_dir) {
  std::string pattern;
  for (std::size_t at = 0; at < error.size(); ++at) {
    if (error.compare(at, 3, "{o}") == 0) {
      pattern += regex_escaped(output_dir);
      at += 2;
    } else if (error.compare(at, 3, "{t}") == 0) {
      pattern += R"((warehouse|district|new_orders)\.csv)";
      at += 2;
    } else {
      pattern += regex_escaped(std::string(1, error[at]));
    }
  }
  return std::regex(pattern);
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
  tree_snapshot replaced;
  for (const std::string& name : param.replaced) {
    replaced[name] = snapshot(reference).at(fs::path(name).filename().string());
  }

  std::vector<std::string> arguments = {"-o", output_dir};
  arguments.insert(arguments.end(), k_place_tables.begin(), k_place_tables.end());
  child_setup setup;
  setup.unprivileged = param.unprivileged;
  const child_result result = run(pinned(arguments, 2), setup);
  if (result.exit_code() == 127 && result.err.starts_with("setuid")) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user: " << result.err;
  }

  EXPECT_EQ(result.exit_code(), param.exit_code) << result.err;
  EXPECT_TRUE(std::regex_match(result.err, error_pattern(param.error, output_dir)))
      << result.err;
  const tree_snapshot after = snapshot(root);
  if (param.exit_code == 0) {
    EXPECT_EQ(result.out_lines().front(),
              "File saved at: " + fs::canonical(root / "out" / "warehouse.csv").string());
    tree_snapshot expected = before;
    for (const auto& [name, state] : replaced) expected[name] = state;
    EXPECT_EQ(after, expected) << "found:\n" << describe(after);
  } else {
    EXPECT_THAT(result.out, Not(HasSubstr("Data generation completed.")));
    expect_old_or_new(after, before, replaced);
  }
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
                   true, 1, "tpccgen: {o}/{t}: Permission denied\n", {}},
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
                   // district.csv is a directory holding a file: it cannot be replaced, which
                   // the run finds before it generates anything, so no table is replaced.
                   [](const fs::path& root) {
                     fs::remove(root / "out" / "district.csv");
                     fs::create_directory(root / "out" / "district.csv");
                     write_text(root / "out" / "district.csv" / "keep.txt", "kept\n");
                     return (root / "out").string();
                   },
                   false, 1, "tpccgen: {o}/district.csv: Is a directory\n", {}},
        place_case{"other_users_files_in_a_sticky_directory",
                   // As in /tmp: the old files belong to root, the run to another user.
                   [](const fs::path& root) {
                     fs::permissions(root / "out", fs::perms::all | fs::perms::sticky_bit);
                     return (root / "out").string();
                   },
                   true, 1, "tpccgen: {o}/{t}: Operation not permitted\n", {}},
        place_case{"symbolic_link_to_directory_as_table_file",
                   // A link named like a table is replaced, not followed.
                   [](const fs::path& root) {
                     fs::create_directory(root / "elsewhere");
                     write_text(root / "elsewhere" / "keep.txt", "kept\n");
                     fs::remove(root / "out" / "district.csv");
                     fs::create_directory_symlink("../elsewhere", root / "out" / "district.csv");
                     return (root / "out").string();
                   },
                   false, 0, "",
                   {"out/warehouse.csv", "out/district.csv", "out/new_orders.csv"}},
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
// One table failing while another large one is half-way: the other one is cancelled, not
// committed. Both pass the file-size limit at some point; whichever meets it first fails, and
// the other is cancelled in the middle.

TEST(failing_table, cancels_the_tables_beside_it_which_keep_their_old_files) {
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  ASSERT_TRUE(succeeded(generate(out, {"-w", "1", "-t", "customer,stock"}, 1)));
  const tree_snapshot before = snapshot(out);
  child_setup setup;
  setup.resource_limits = {{RLIMIT_FSIZE, 40 * k_mib}};  // above both old, below both new

  const child_result result =
      run(pinned({"-o", out.string(), "-w", "20", "-t", "customer,stock", "-j", "4"}, 2), setup);

  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_TRUE(std::regex_match(result.err,
                               std::regex("tpccgen: " + regex_escaped(out.string()) +
                                          "/(stock|customer)\\.csv: File too large\n")))
      << result.err;
  EXPECT_EQ(result.out, "");
  const tree_snapshot after = snapshot(out);
  EXPECT_EQ(after, before) << "found:\n" << describe(after);
}

// ---------------------------------------------------------------------------------------------
// Replacing: the new table is a new file. A symbolic link named like a table is replaced, not
// followed; a second hard link keeps the old bytes; the mode comes from the umask, not from the
// old file. The same with unnamed files and with named temporary files (/proc hidden).

class replaced_table : public ::testing::TestWithParam<bool> {};

TEST_P(replaced_table, is_a_new_file_with_the_mode_of_the_umask) {
#if defined(TPCCGEN_SANITIZED_PROGRAM)
  if (GetParam()) GTEST_SKIP() << "a sanitizer's runtime needs /proc";
#endif
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  const fs::path elsewhere = scratch.make_dir("elsewhere");
  const std::vector<std::string> tables = {"-w", "1", "-t", "warehouse,district,new_orders"};
  ASSERT_TRUE(succeeded(generate(out, tables, 1)));
  fs::rename(out / "warehouse.csv", elsewhere / "warehouse.csv");
  fs::create_symlink(elsewhere / "warehouse.csv", out / "warehouse.csv");
  fs::create_hard_link(out / "district.csv", elsewhere / "district.csv");
  fs::permissions(out / "new_orders.csv", fs::perms::owner_read | fs::perms::owner_write);
  const tree_snapshot kept = snapshot(elsewhere);
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, tables, 2)));
  child_setup setup;
  setup.umask = 027;
  setup.without_proc = GetParam();
  std::vector<std::string> arguments = {"-o", out.string()};
  arguments.insert(arguments.end(), tables.begin(), tables.end());

  const child_result result = run(pinned(arguments, 2), setup);
  if (result.exit_code() == 127) GTEST_SKIP() << "cannot set up the child: " << result.err;

  ASSERT_TRUE(succeeded(result));
  EXPECT_EQ(snapshot(elsewhere), kept) << describe(snapshot(elsewhere));
  tree_snapshot expected = snapshot(reference);
  for (auto& [name, state] : expected) state.mode = 0640;
  EXPECT_EQ(snapshot(out), expected) << describe(snapshot(out));
}

INSTANTIATE_TEST_SUITE_P(temporaries, replaced_table, ::testing::Bool(),
                         [](const auto& test) {
                           return std::string(test.param ? "named" : "unnamed_where_possible");
                         });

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
  EXPECT_EQ(result.err, "tpccgen: stdout: No space left on device\n");
  EXPECT_EQ(snapshot(out), snapshot(reference));
}

}  // namespace
}  // namespace tpccgen::faults
