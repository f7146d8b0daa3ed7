#include "progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tpccgen {

namespace {

constexpr auto k_redraw_interval = std::chrono::milliseconds(100);

bool write_line(std::FILE* out, const char* line) {
  return std::fputs(line, out) >= 0 && std::fputc('\n', out) != EOF && std::fflush(out) == 0;
}

}  // namespace

progress_meter::progress_meter(std::FILE* out, std::uint64_t seed, bool shares_screen)
    : out_(out), seed_(seed), shares_screen_(shares_screen), started_(clock::now()) {}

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

void progress_meter::start_steps(std::uint64_t count) {
  const std::lock_guard lock(mutex_);
  steps_ = count;
}

void progress_meter::start_step(const std::string& name) {
  const std::lock_guard lock(mutex_);
  writing_.push_back(name);
  draw(clock::now());
}

void progress_meter::finish_step(const std::string& name) {
  const std::lock_guard lock(mutex_);
  std::erase(writing_, name);
  ++steps_done_;
  draw(clock::now());
}

void progress_meter::finish() {
  const std::lock_guard lock(mutex_);
  if (!line_open_) return;
  draw(clock::now());
  std::fputc('\n', out_);
  std::fflush(out_);
  line_open_ = false;
}

bool progress_meter::print_line(std::FILE* console, const char* line) {
  const std::lock_guard lock(mutex_);
  const bool clear = shares_screen_ && line_open_;
  if (clear) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
  }
  const bool written = write_line(console, line);
  if (clear) draw(clock::now());
  return written;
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
  if (steps_ > 0) {
    const auto elapsed = static_cast<long long>(seconds);
    std::fprintf(out_, "\r%-30s %llu / %llu steps  %lld:%02lld\x1b[K", tables.c_str(),
                 static_cast<unsigned long long>(steps_done_),
                 static_cast<unsigned long long>(steps_), elapsed / 60, elapsed % 60);
    std::fflush(out_);
    line_open_ = true;
    return;
  }
  std::fprintf(out_, "\r%-18s %llu / %llu rows  %.0f MB/s  %lld:%02lld left  seed %llu\x1b[K",
               tables.c_str(), static_cast<unsigned long long>(rows_),
               static_cast<unsigned long long>(total), megabytes_per_second, left / 60, left % 60,
               static_cast<unsigned long long>(seed_));
  std::fflush(out_);
  line_open_ = true;
}

bool same_terminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::isatty(a) != 0 && ::isatty(b) != 0 && ::fstat(a, &first) == 0 &&
         ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

bool print_console_line(progress_meter* progress, const char* line) {
  return progress != nullptr ? progress->print_line(stdout, line) : write_line(stdout, line);
}

}  // namespace tpccgen
