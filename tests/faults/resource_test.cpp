// Runs that run out of a resource: threads (RLIMIT_NPROC, which root ignores, so as a user of
// its own that no other process runs as), address space (RLIMIT_AS) and descriptors
// (RLIMIT_NOFILE), each over a range of limits that stops the run at different points. A run
// either completes, or fails with exit 1 and the one line "tpccgen: <what>: <reason>" (never
// std::terminate, an abort or a bare std::bad_alloc), every table old or new, no temporary
// file left. Each range must stop at least one run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <regex>

#include "harness.h"

namespace tpccgen::faults {
namespace {

using ::testing::IsEmpty;

constexpr std::uintmax_t k_mib = std::uintmax_t{1} << 20;

struct limit_case {
  const char* name;
  int resource;
  std::vector<std::uintmax_t> values;
  const char* reasons;  // the reasons a failure may give, as a pattern
};

// Names the case in test listings.
void PrintTo(const limit_case& test_case, std::ostream* out) { *out << test_case.name; }

// RLIMIT_NPROC counts every process of the child's user, so that user must be this process's
// own: a fixed one is shared with this test in the other builds' suites, which CI runs at the
// same time, and a child of theirs makes this child's execve fail at a limit of 1. The user ID
// is made from this process's ID, which no other running process has.
const uid_t k_user_of_this_test = 100000 + static_cast<uid_t>(::getpid());

class exhausted_resource : public ::testing::TestWithParam<limit_case> {};

TEST_P(exhausted_resource, fails_with_one_line_and_leaves_every_table_old_or_new) {
  const limit_case& param = GetParam();
#if defined(TPCCGEN_SANITIZED_PROGRAM)
  if (param.resource == RLIMIT_AS) GTEST_SKIP() << "a sanitizer's shadow memory needs terabytes";
  // The sanitizers' runtime tests whether memory is readable through a pipe of its own; at a
  // descriptor limit it cannot make one and reports a valid virtual call as a bad one.
  if (param.resource == RLIMIT_NOFILE) GTEST_SKIP() << "the sanitizer runtime needs descriptors";
#endif
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(out, {"-w", "1"}, 1)));
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "2"}, 2)));
  fs::permissions(out, fs::perms::all);  // for the unprivileged user
  const tree_snapshot old_files = snapshot(out);
  const tree_snapshot new_files = snapshot(reference);
  const std::regex one_line("tpccgen: [^\n]+: (" + std::string(param.reasons) + ")\n");

  int failures = 0;
  for (const std::uintmax_t value : param.values) {
    SCOPED_TRACE("limit " + std::to_string(value));
    child_setup setup;
    setup.resource_limits = {{param.resource, value}};
    setup.unprivileged = param.resource == RLIMIT_NPROC;
    setup.unprivileged_user = k_user_of_this_test;
    const child_result result =
        run(pinned({"-o", out.string(), "-w", "2", "-j", "15", "-q"}, 2), setup);
    if (result.exit_code() == 127 && result.err.starts_with("set")) {
      GTEST_SKIP() << "cannot set up the child: " << result.err;
    }

    if (result.exit_code() != 0) {
      ++failures;
      EXPECT_EQ(result.exit_code(), 1) << "signal " << result.signal() << ": " << result.err;
      EXPECT_TRUE(std::regex_match(result.err, one_line)) << result.err;
    }
    EXPECT_THAT(hidden_entries(out), IsEmpty());
    expect_old_or_new(snapshot(out), old_files, new_files);
  }
  EXPECT_GT(failures, 0) << "no limit stopped a run";
}

INSTANTIATE_TEST_SUITE_P(
    limits, exhausted_resource,
    ::testing::Values(
        limit_case{"threads", RLIMIT_NPROC, {1, 2, 3, 5, 8}, "Resource temporarily unavailable"},
        limit_case{"address_space",
                   RLIMIT_AS,
                   {40 * k_mib, 60 * k_mib, 80 * k_mib, 100 * k_mib, 200 * k_mib, 300 * k_mib},
                   "Cannot allocate memory|Resource temporarily unavailable"},
        limit_case{"descriptors", RLIMIT_NOFILE, {4, 6, 8}, "Too many open files"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tpccgen::faults
