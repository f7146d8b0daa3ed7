// The progress bar: on stderr when stderr is a terminal or --progress asks for it, never
// otherwise, and never on stdout. The terminal is a pseudo-terminal made by script(1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = cli_test::fs;
using cli_test::program_result;
using cli_test::shell_quote;
using cli_test::temp_dir;

std::vector<std::string> run_args(const temp_dir& dir) {
  return {"-o", dir.str(), "-w", "1", "-s", "5", "--now", "2024-05-01 08:00:00"};
}

// Runs `shell_command` with its stdin, stdout and stderr on a fresh pseudo-terminal; the
// result's out is what the terminal showed.
program_result run_on_terminal(const std::string& shell_command) {
  return cli_test::run_command({"script", "-qfec", shell_command, "/dev/null"}, {"TZ=UTC"});
}

std::string command_line(const std::vector<std::string>& args) {
  std::string command = shell_quote(cli_test::k_binary);
  for (const std::string& arg : args) {
    command += ' ';
    command += shell_quote(arg);
  }
  return command;
}

struct progress_case {
  const char* name;
  bool terminal;                  // stderr on a terminal, else on a pipe
  std::vector<std::string> more;  // options besides the run's own
  bool bar;                       // whether a progress bar is due
};

TEST(Progress, DrawnOnlyWhereAsked) {
  const std::vector<progress_case> cases = {
      {"terminal", true, {}, true},
      {"terminal --no-progress", true, {"--no-progress"}, false},
      {"pipe", false, {}, false},
      {"pipe --progress", false, {"--progress"}, true},
      {"pipe --no-progress --progress", false, {"--no-progress", "--progress"}, true},
  };
  for (const progress_case& test : cases) {
    SCOPED_TRACE(test.name);
    const temp_dir dir;
    const temp_dir console;
    std::vector<std::string> args = run_args(dir);
    args.insert(args.end(), test.more.begin(), test.more.end());
    program_result result;
    std::string out;
    std::string err;
    if (test.terminal) {
      // stdout to a file, so that all the terminal shows is stderr.
      const fs::path out_file = console / "stdout";
      result = run_on_terminal(command_line(args) + " >" + shell_quote(out_file.string()));
      out = cli_test::read_file(out_file);
      err = result.out;
      EXPECT_EQ(result.err, "");
    } else {
      result = cli_test::run_tpccgen(args);
      out = result.out;
      err = result.err;
    }
    EXPECT_EQ(result.status, 0) << err;
    EXPECT_EQ(out, cli_test::expected_stdout(dir.path()));
    if (test.bar) {
      EXPECT_EQ(cli_test::check_progress_bar(err, dir.path(), cli_test::k_tables), "") << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// Only stderr decides: with stdout on the terminal and stderr on a file, there is no bar, and
// the terminal shows just the four lines.
TEST(Progress, StdoutOnTerminalDrawsNoBar) {
  const temp_dir dir;
  const temp_dir console;
  const fs::path err_file = console / "stderr";
  const program_result result =
      run_on_terminal(command_line(run_args(dir)) + " 2>" + shell_quote(err_file.string()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(cli_test::read_file(err_file), "");
  std::string shown = result.out;
  std::erase(shown, '\r');  // the terminal ends lines with "\r\n"
  EXPECT_EQ(shown, cli_test::expected_stdout(dir.path()));
}

// What a terminal shows for `output`: carriage returns, line feeds and erase-to-end-of-line
// applied, one string per line.
std::vector<std::string> screen_lines(std::string_view output) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    std::string& line = lines.back();
    if (output[i] == '\r') {
      column = 0;
    } else if (output[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (output.substr(i, 3) == "\x1b[K") {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = output[i];
      } else {
        line.push_back(output[i]);
      }
      ++column;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// With stdout and stderr on one terminal, each console line clears the bar's line first and
// the bar is redrawn below it: the screen ends with the four lines, whole, and the one final
// bar above the last, which shows the seed.
TEST(Progress, ConsoleLinesClearTheBarOnASharedScreen) {
  const temp_dir dir;
  const program_result result = run_on_terminal(command_line(run_args(dir)));
  ASSERT_EQ(result.status, 0) << result.out;
  const std::vector<std::string> shown = screen_lines(result.out);
  ASSERT_EQ(shown.size(), 5U) << result.out;
  std::string console;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i != 3) console += shown[i] + "\n";
  }
  EXPECT_EQ(console, cli_test::expected_stdout(dir.path()));
  std::string problem;
  const auto bar = cli_test::progress_draws(shown[3] + "\n", problem);
  EXPECT_EQ(problem, "");
  EXPECT_NE(shown[3].find("seed 5"), std::string::npos) << shown[3];
}

}  // namespace
