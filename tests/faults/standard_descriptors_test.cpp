// Runs started with descriptor 0, 1 or 2 closed (`>&-`, `2>&-`, `<&-`): no table file may take
// one of those numbers, so every file must equal a reference run's, byte for byte; and a table
// meant for a standard output that is closed is not written into nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"

namespace tpccgen::faults {
namespace {

struct closed_case {
  const char* name;
  int descriptor;
  std::vector<std::string> options;  // with --progress, the bar goes to a closed stderr
};

// Names the case in test listings.
void PrintTo(const closed_case& test_case, std::ostream* out) { *out << test_case.name; }

class closed_descriptor : public ::testing::TestWithParam<closed_case> {};

TEST_P(closed_descriptor, takes_no_table_and_every_file_equals_the_reference) {
  const closed_case& param = GetParam();
  scratch_dir scratch;
  const fs::path out = scratch.make_dir("out");
  const fs::path reference = scratch.make_dir("reference");
  ASSERT_TRUE(succeeded(generate(reference, {"-w", "2"}, 1)));
  child_setup setup;
  setup.closed_descriptors = {param.descriptor};
  std::vector<std::string> arguments = pinned({"-o", out.string(), "-w", "2", "-j", "3"}, 1);
  arguments.insert(arguments.end(), param.options.begin(), param.options.end());

  const child_result result = run(arguments, setup);

  EXPECT_TRUE(succeeded(result));
  EXPECT_EQ(snapshot(out), snapshot(reference)) << describe(snapshot(out));
}

INSTANTIATE_TEST_SUITE_P(
    descriptors, closed_descriptor,
    ::testing::Values(closed_case{"stdin", STDIN_FILENO, {}},
                      closed_case{"stdout", STDOUT_FILENO, {}},
                      closed_case{"stderr_with_progress_bar", STDERR_FILENO, {"--progress"}}),
    [](const auto& test) { return std::string(test.param.name); });

// `-o -` with standard output closed at start: the table would go to the /dev/null that stands
// in for it, so the run fails instead.
TEST(closed_standard_output, fails_a_table_meant_for_it) {
  child_setup setup;
  setup.closed_descriptors = {STDOUT_FILENO};

  const child_result result = run(pinned({"-o", "-", "-t", "item"}, 1), setup);

  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_EQ(result.err, "tpccgen: standard output is closed\n");
}

}  // namespace
}  // namespace tpccgen::faults
