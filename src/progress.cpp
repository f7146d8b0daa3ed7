#include "progress.h"

#include <algorithm>

namespace tpccgen {

namespace {

constexpr auto k_redraw_interval = std::chrono::milliseconds(100);

}  // namespace

progress_meter::progress_meter(std::FILE* out) : out_(out), started_(clock::now()) {}

void progress_meter::start_table(const std::string& name, std::uint64_t expected_rows) {
  const std::lock_guard lock(mutex_);
  writing_.push_back(name);
  expected_rows_ += expected_rows;
}

void progress_meter::advance(std::uint64_t rows, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  rows_ += rows;
  bytes_ += bytes;
  const clock::time_point now = clock::now();
  if (now - drawn_ >= k_redraw_interval) draw(now);
}

void progress_meter::finish_table(const std::string& name, std::uint64_t expected_rows,
                                  std::uint64_t written_rows) {
  const std::lock_guard lock(mutex_);
  std::erase(writing_, name);
  expected_rows_ = expected_rows_ - expected_rows + written_rows;
}

void progress_meter::finish() {
  const std::lock_guard lock(mutex_);
  if (!line_open_) return;
  draw(clock::now());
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
  std::string tables = writing_.empty() ? "done" : writing_.front();
  if (writing_.size() > 1) tables += " +" + std::to_string(writing_.size() - 1);
  std::fprintf(out_, "\r%-18s %llu / %llu rows  %.0f MB/s  %lld:%02lld left\x1b[K", tables.c_str(),
               static_cast<unsigned long long>(rows_), static_cast<unsigned long long>(total),
               megabytes_per_second, left / 60, left % 60);
  std::fflush(out_);
  line_open_ = true;
}

}  // namespace tpccgen
