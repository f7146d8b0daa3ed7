// A progress bar for a person at a terminal, over the whole run: a table being written (and
// how many others are), rows done of the expected total, MB/s and time left, redrawn in place at
// most ten times a second and ended with a line feed. Tables written side by side may call it from
// their own threads at once.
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
  explicit progress_meter(std::FILE* out);

  void start_table(const std::string& name, std::uint64_t expected_rows);
  void advance(std::uint64_t rows, std::uint64_t bytes);
  // The table's rows replace the estimate it started with.
  void finish_table(const std::string& name, std::uint64_t expected_rows,
                    std::uint64_t written_rows);
  // Draws the final state and ends the line; also when the run stopped half-way, so that what
  // follows starts on a line of its own.
  void finish();

 private:
  using clock = std::chrono::steady_clock;
  void draw(clock::time_point now);

  std::mutex mutex_;
  std::FILE* out_;
  std::vector<std::string> writing_;  // the tables in flight, in the order they started
  std::uint64_t expected_rows_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t bytes_ = 0;
  clock::time_point started_;
  clock::time_point drawn_;
  bool line_open_ = false;
};

}  // namespace tpccgen
