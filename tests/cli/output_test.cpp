// Where tables go besides plain files: compressed files (--compress) and standard output
// (-o -). Whatever the sink, the bytes once decompressed are the plain run's, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using cli_test::k_binary;
using cli_test::k_tables;
using cli_test::read_file;
using cli_test::run_command;
using cli_test::run_tpccgen;
using cli_test::shell_quote;
using cli_test::temp_dir;

// A pinned run: the same bytes every time.
std::vector<std::string> pinned(std::vector<std::string> args) {
  args.insert(args.end(), {"-w", "1", "-s", "42", "--now", "2024-01-01 12:00:00"});
  return args;
}

// What `tool -dc path` writes, by way of a file beside `path`.
std::string decompressed(const std::string& tool, const std::string& path) {
  const std::string out = path + ".out";
  const cli_test::program_result result = run_command(
      {"sh", "-c", shell_quote(tool) + " -dc " + shell_quote(path) + " > " + shell_quote(out)}, {});
  EXPECT_EQ(result.status, 0) << tool << " " << path << ": " << result.err;
  return read_file(out);
}

TEST(compressed_output, decompresses_to_the_plain_files_byte_for_byte) {
  const temp_dir plain;
  ASSERT_EQ(run_tpccgen(pinned({"-o", plain.str(), "-q"})).status, 0);
  // The highest levels are slow: they take the small tables only.
  const std::vector<std::string> small = {"warehouse", "district", "orders", "new_orders"};
  struct compression_case {
    std::vector<std::string> options;
    std::vector<std::string> tables;
    std::string tool;
    std::string suffix;
  };
  const compression_case cases[] = {
      {{"--compress", "zstd", "-j", "1"}, k_tables, "zstd", ".csv.zst"},
      {{"--compress", "zstd", "--compress-level", "19"}, small, "zstd", ".csv.zst"},
      {{"--compress", "gzip", "-j", "3"}, k_tables, "gzip", ".csv.gz"},
      {{"--compress", "gzip", "--compress-level", "12"}, small, "gzip", ".csv.gz"},
  };
  for (const compression_case& test : cases) {
    const temp_dir dir;
    std::vector<std::string> args = test.options;
    std::string list;
    for (const std::string& table : test.tables) list += (list.empty() ? "" : ",") + table;
    args.insert(args.end(), {"-o", dir.str(), "-t", list, "-q"});
    SCOPED_TRACE(testing::PrintToString(args));
    const cli_test::program_result result = run_tpccgen(pinned(args));
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> expected;
    for (const std::string& table : test.tables) expected.push_back(table + test.suffix);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(cli_test::list_dir(dir.path()), expected) << "only the compressed files";
    for (const std::string& table : test.tables) {
      EXPECT_TRUE(decompressed(test.tool, (dir / (table + test.suffix)).string()) ==
                  read_file(plain / (table + ".csv")))
          << table << test.suffix << " does not decompress to " << table << ".csv";
    }
  }
}

TEST(standard_output, the_one_table_goes_to_stdout_alone) {
  const temp_dir plain;
  ASSERT_EQ(run_tpccgen(pinned({"-o", plain.str(), "-q"})).status, 0);
  const std::string customer = read_file(plain / "customer.csv");

  const cli_test::program_result out =
      run_tpccgen(pinned({"-o", "-", "-t", "customer", "-j", "3"}));
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(out.out == customer) << "stdout holds the table and no console line";
  EXPECT_EQ(out.err, "");

  const temp_dir stream;
  const std::string gz = (stream / "customer.csv.gz").string();
  const std::string command = shell_quote(k_binary) +
                              " -o - -t customer -w 1 -s 42 --now '2024-01-01 12:00:00'"
                              " --compress gzip > " +
                              shell_quote(gz);
  ASSERT_EQ(run_command({"sh", "-c", command}, {"TZ=UTC"}).status, 0);
  EXPECT_TRUE(decompressed("gzip", gz) == customer) << "--compress compresses the stream";
}

TEST(standard_output, takes_exactly_one_table) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", "-"},
        std::vector<std::string>{"-o", "-", "-t", "item,stock"}}) {
    const cli_test::program_result result = run_tpccgen(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("-o/--output-dir: '-' writes one table to standard output"),
              std::string::npos)
        << result.err;
  }
}

// A reader that goes away ends the run at once and quietly, by SIGPIPE, as in any pipeline;
// any other write error is a failure that names stdout.
TEST(standard_output, a_closed_pipe_ends_the_run_by_sigpipe_and_a_full_disk_is_an_error) {
  const std::string program = shell_quote(k_binary);
  const cli_test::program_result closed =
      run_command({"bash", "-c",
                   program + " -o - -t stock -w 50 | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}"},
                  {});
  EXPECT_EQ(closed.out, "141\n") << closed.err;
  EXPECT_EQ(closed.err, "");

  const cli_test::program_result full =
      run_command({"sh", "-c", program + " -o - -t district >/dev/full"}, {});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "tpccgen: stdout: No space left on device\n");
}

TEST(compress_options, are_read_strictly) {
  struct bad_case {
    std::vector<std::string> args;
    std::string message;
  };
  const bad_case cases[] = {
      {{"--compress", "xz"}, "--compress: expected zstd or gzip, got 'xz'"},
      {{"--compress-level", "3"}, "--compress-level: needs --compress zstd or gzip"},
      {{"--compress", "gzip", "--compress-level", "13"},
       "--compress-level: expected a whole number from 1 to 12 for gzip, got 13"},
      {{"--compress", "zstd", "--compress-level", "0"},
       "--compress-level: expected a whole number from 1 to 19, got '0'"},
  };
  for (const bad_case& test : cases) {
    const cli_test::program_result result = run_tpccgen(test.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.find("tpccgen: " + test.message + "\n"), 0U) << result.err;
  }
}

}  // namespace
