#include "progress.h"

#include <algorithm>

namespace tpccgen {

namespace {

constexpr auto k_redraw_interval = std::chrono::milliseconds(100);

}  // namespace

void progress_meter::start_table(std::string name, std::uint64_t expected_rows) {
  table_ = std::move(name);
  expected_rows_ = expected_rows;
  rows_ = 0;
  bytes_ = 0;
  started_ = clock::now();
  draw(started_);
}

void progress_meter::advance(std::uint64_t rows, std::uint64_t bytes) {
  rows_ += rows;
  bytes_ += bytes;
  const clock::time_point now = clock::now();
  if (now - drawn_ >= k_redraw_interval) draw(now);
}

void progress_meter::finish_table() {
  expected_rows_ = rows_;
  draw(clock::now());
  interrupt();
}

void progress_meter::interrupt() {
  if (!line_open_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  line_open_ = false;
}

void progress_meter::draw(clock::time_point now) {
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::uint64_t total = std::max(expected_rows_, rows_);
  const double rows_per_second = seconds > 0 ? static_cast<double>(rows_) / seconds : 0;
  const double megabytes_per_second = seconds > 0 ? static_cast<double>(bytes_) / 1e6 / seconds : 0;
  const auto left = static_cast<long long>(
      rows_per_second > 0 ? static_cast<double>(total - rows_) / rows_per_second : 0);
  std::fprintf(out_, "\r%-15s %12llu / %llu rows  %7.0f MB/s  %lld:%02lld left\x1b[K",
               table_.c_str(), static_cast<unsigned long long>(rows_),
               static_cast<unsigned long long>(total), megabytes_per_second, left / 60, left % 60);
  std::fflush(out_);
  line_open_ = true;
}

}  // namespace tpccgen
