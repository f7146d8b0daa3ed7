// A progress bar for a person at a terminal, over the whole run: a table being written (and
// how many others are), rows done of the expected total, MB/s, time left and the run's seed,
// redrawn in place at most ten times a second and ended with a line feed. Console lines on stdout
// go through it: when stdout shows on the same terminal, the bar's line is cleared before each
// and the bar redrawn below it. A direct load then goes on with its steps after the rows (each
// key, each table's statistics): the step in flight, and how many are done. Tables written side
// by side, and steps run side by side, may call it from their own threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tpccgen {

class progress_meter {
 public:
  // `shares_screen`: the console lines show on the same terminal as `out`.
  progress_meter(std::FILE* out, std::uint64_t seed, bool shares_screen);

  void start_table(const std::string& name, std::uint64_t expected_rows);
  void advance(std::uint64_t rows, std::uint64_t bytes);
  // The table's rows replace the estimate it started with.
  void finish_table(const std::string& name, std::uint64_t expected_rows,
                    std::uint64_t written_rows);
  // From now on the bar counts `count` steps instead of rows. Steps may start while rows are
  // still counted (a direct load builds a table's keys once its rows are in): they show among
  // the tables in flight, and those done by now count among the `count`.
  void start_steps(std::uint64_t count);
  void start_step(const std::string& name);
  void finish_step(const std::string& name);
  // Draws the final state and ends the line; also when the run stopped half-way, so that what
  // follows starts on a line of its own.
  void finish();
  // Prints `line` and a line feed on `console`, flushed; false when that failed (errno says
  // why).
  bool print_line(std::FILE* console, const char* line);

 private:
  using clock = std::chrono::steady_clock;
  void draw(clock::time_point now);

  std::mutex mutex_;
  std::FILE* out_;
  std::uint64_t seed_;
  bool shares_screen_;
  std::vector<std::string> writing_;  // the tables in flight, in the order they started
  std::uint64_t expected_rows_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t bytes_ = 0;
  clock::time_point started_;
  clock::time_point drawn_;
  bool line_open_ = false;
  std::uint64_t steps_ = 0;  // steps in all, 0 while rows are counted
  std::uint64_t steps_done_ = 0;
};

// True when both descriptors are one and the same terminal.
bool same_terminal(int a, int b);

// Prints `line` and a line feed on stdout, flushed: through `progress` when there is one.
// False when that failed (errno says why).
bool print_console_line(progress_meter* progress, const char* line);

}  // namespace tpccgen
