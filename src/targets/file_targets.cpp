#include "targets/file_targets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "atomic_file.h"
#include "output/file_sink.h"
#include "output/size_estimate.h"
#include "output/standard_output.h"
#include "output/target_checks.h"
#include "progress.h"
#include "shards/shard_manifest.h"
#include "targets/run_target.h"
#include "writer/table_writer.h"

namespace tpccgen {

namespace {

// "File saved at: <canonical path>" on stdout, or the failure to resolve it on stderr.
void report_saved_path(const std::string& path, progress_meter* progress) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (resolved) {
    print_console_line(progress, ("File saved at: " + std::string(resolved.get())).c_str());
  } else {
    std::fputs("Failed to resolve absolute path\n", stderr);
    std::fflush(stderr);
  }
}

// Prints the progress lines in their fixed order although tables finish in any order: a
// table's lines are printed once it and every chosen table before it are complete.
class completion_lines {
 public:
  completion_lines(const run_options& options, const file_sinks& files)
      : options_(options), files_(files) {}

  void table_done(std::size_t table, progress_meter* progress) {
    const std::lock_guard lock(mutex_);
    done_.set(table);
    while (next_ < k_table_count && (done_.test(next_) || !options_.tables.test(next_))) {
      if (options_.tables.test(next_)) print_lines(k_tables[next_], progress);
      ++next_;
    }
  }

 private:
  void print_lines(const table_entry& table, progress_meter* progress) const {
    if (options_.quiet) return;
    if (table.reports_path) report_saved_path(files_.path_of(table), progress);
    if (table.done_line != nullptr) say(options_.quiet, progress, table.done_line);
  }

  const run_options& options_;
  const file_sinks& files_;
  std::mutex mutex_;
  std::bitset<k_table_count> done_;
  std::size_t next_ = 0;
};

class directory_files final : public run_target {
 public:
  directory_files(const run_options& options, const warehouse_span& span, const row_format& format)
      : options_(options),
        span_(span),
        files_(options.directory, format, options.compression),
        lines_(options, files_),
        started_(std::time(nullptr)) {
    if (options.manifest) files_.keep_digests();
  }

  // The directory, every file the run replaces, and the space the files need.
  void check() const override {
    check_directory(options_.directory);
    check_targets(target_paths());
    if (options_.space_check) {
      check_free_space(options_.directory,
                       estimated_files_bytes(options_.tables, options_.rules->name,
                                             options_.compression.kind, span_.first, span_.last));
    }
  }

  // With --manifest, the manifest once every table is complete.
  void write(const run_settings& run, int jobs) override {
    progress_ = run.progress;
    send_tables(options_.tables, run, jobs, *this);
    if (options_.manifest) record_manifest(run);
  }
  std::string final_line() const override { return "Data generation completed."; }

  void send_table(const run_settings& run, const table_entry& table) override {
    write_whole_table(run, table, files_);
  }
  void table_done(std::size_t table) override { lines_.table_done(table, progress_); }
  std::exception_ptr out_of_memory(const table_entry& table) const override {
    return std::make_exception_ptr(file_error(files_.path_of(table), ENOMEM));
  }

 private:
  // Whether the run writes `table`: a chosen one, but the item table outside the first shard.
  bool writes(const table_entry& table) const {
    return options_.tables.test(table_index(table)) && (table.per_warehouse || span_.first == 1);
  }

  // The files the run will replace, the manifest among them when asked for.
  std::vector<std::string> target_paths() const {
    std::vector<std::string> paths;
    for (const table_entry& table : k_tables) {
      if (writes(table)) paths.push_back(files_.path_of(table));
    }
    if (options_.manifest) paths.push_back(table_path(options_.directory, k_manifest_name));
    return paths;
  }

  void record_manifest(const run_settings& run) const {
    shard_manifest manifest{
        .seed = std::to_string(run.seed),
        .now = manifest_clock(options_.now ? *options_.now : started_, !options_.now),
        .warehouses = options_.warehouses,
        .rules = std::string(options_.rules->name),
        .compress = compression_name(options_.compression.kind),
        .shard_index = options_.shard_index,
        .shard_count = options_.shard_count,
        .files = {},
    };
    for (const table_entry& table : k_tables) {
      if (writes(table))
        manifest.files.push_back({files_.file_name_of(table), files_.digest_of(table)});
    }
    write_manifest(options_.directory, manifest);
  }

  const run_options& options_;
  warehouse_span span_;
  file_sinks files_;
  completion_lines lines_;
  const std::time_t started_;  // the live clock's start, which a manifest keeps
  progress_meter* progress_ = nullptr;
};

// The one chosen table on stdout: no console lines, as stdout holds the table.
class standard_output final : public run_target {
 public:
  explicit standard_output(const run_options& options)
      : options_(options), sinks_(options.compression) {}

  void write(const run_settings& run, int jobs) override {
    send_tables(options_.tables, run, jobs, *this);
  }
  std::string final_line() const override { return {}; }

  void send_table(const run_settings& run, const table_entry& table) override {
    write_whole_table(run, table, sinks_);
  }
  std::exception_ptr out_of_memory(const table_entry&) const override {
    return std::make_exception_ptr(file_error("stdout", ENOMEM));
  }

 private:
  const run_options& options_;
  stdout_sinks sinks_;
};

}  // namespace

std::unique_ptr<run_target> files_target(const run_options& options, const warehouse_span& span,
                                         const row_format& format) {
  return std::make_unique<directory_files>(options, span, format);
}

std::unique_ptr<run_target> standard_output_target(const run_options& options) {
  return std::make_unique<standard_output>(options);
}

}  // namespace tpccgen
