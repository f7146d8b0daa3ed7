#include "generation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include "atomic_file.h"
#include "progress.h"
#include "random_values.h"
#include "tables/tables.h"

namespace tpccgen {

namespace {

struct table_step {
  void (*generate)(const run_settings& run);
  const char* done_line;  // printed once the table is written, or null
};

// In the order of k_table_names.
constexpr table_step k_steps[k_table_count] = {
    {generate_warehouse, "warehoue_ok"},
    {generate_item, nullptr},
    {generate_stock, "stock_ok"},
    {generate_district, nullptr},
    {generate_customer, nullptr},
    {generate_history, nullptr},
    {generate_orders, nullptr},
    {generate_new_orders, nullptr},
    {generate_order_line, nullptr},
};

void say(const run_options& options, const char* line) {
  if (options.quiet) return;
  std::puts(line);
  std::fflush(stdout);
}

void check_directory(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) throw file_error(directory, errno);
  if (!S_ISDIR(status.st_mode)) throw file_error(directory, ENOTDIR);
}

bool wants_progress(progress_mode mode) {
  return mode == progress_mode::on || (mode == progress_mode::automatic && ::isatty(STDERR_FILENO));
}

}  // namespace

warehouse_span shard_warehouses(int warehouses, int index, int count) {
  const auto edge = [&](int shard) {
    return static_cast<int>(static_cast<std::int64_t>(warehouses) * shard / count);
  };
  return {edge(index - 1) + 1, edge(index)};
}

int run_generation(const run_options& options) {
  std::unique_ptr<progress_meter> progress;
  try {
    check_directory(options.directory);
    const warehouse_span span =
        shard_warehouses(options.warehouses, options.shard_index, options.shard_count);
    run_settings run{
        .directory = options.directory,
        .warehouse_count = options.warehouses,
        .first_warehouse = span.first,
        .last_warehouse = span.last,
        .seed = options.seed ? *options.seed : random_device_seed(),
        .progress = nullptr,
        .quiet = options.quiet,
    };
    set_date_clock(options.now);
    if (wants_progress(options.progress)) {
      progress = std::make_unique<progress_meter>(stderr);
      run.progress = progress.get();
    }
    remove_temporaries_on_interrupt();

    const int jobs = options.jobs > 0 ? options.jobs : oneapi::tbb::info::default_concurrency();
    const oneapi::tbb::global_control threads(
        oneapi::tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(jobs));
    oneapi::tbb::task_arena arena(jobs);
    arena.execute([&] {
      for (std::size_t table = 0; table < k_table_count; ++table) {
        if (!options.tables.test(table)) continue;
        k_steps[table].generate(run);
        if (k_steps[table].done_line != nullptr) say(options, k_steps[table].done_line);
      }
    });
  } catch (const std::exception& error) {
    if (progress) progress->interrupt();
    std::fprintf(stderr, "tpccgen: %s\n", error.what());
    return k_exit_failure;
  }
  say(options, "Data generation completed.");
  if (std::ferror(stdout) != 0) {
    std::fputs("tpccgen: stdout: write error\n", stderr);
    return k_exit_failure;
  }
  return k_exit_success;
}

}  // namespace tpccgen
