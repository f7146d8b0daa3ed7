// A progress bar for a person at a terminal: the current table, rows done of its total, MB/s
// and time left, redrawn in place at most ten times a second, each table's line ended with a
// line feed. One thread at a time may call it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tpccgen {

class progress_meter {
 public:
  explicit progress_meter(std::FILE* out) : out_(out) {}

  void start_table(std::string name, std::uint64_t expected_rows);
  void advance(std::uint64_t rows, std::uint64_t bytes);
  void finish_table();
  // Ends a line left open by a table that stopped half-way, so that what follows starts afresh.
  void interrupt();

 private:
  using clock = std::chrono::steady_clock;
  void draw(clock::time_point now);

  std::FILE* out_;
  std::string table_;
  std::uint64_t expected_rows_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t bytes_ = 0;
  clock::time_point started_;
  clock::time_point drawn_;
  bool line_open_ = false;
};

}  // namespace tpccgen
