#include "generation.h"

#include <oneapi/tbb/info.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "output/row_format.h"
#include "output/target_checks.h"
#include "plan.h"
#include "process_exit.h"
#include "progress.h"
#include "random/engine.h"
#include "random/value_rules.h"
#include "tables/registry.h"
#include "targets/run_target.h"
#include "verify/database_verify.h"
#include "verify/file_verify.h"

namespace tpccgen {

namespace {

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

int run_generation(const run_options& given) {
  // Standard output is the table: no console lines then.
  const bool to_stdout = given.directory == k_standard_output;
  run_options options = given;
  options.quiet = given.quiet || to_stdout;
  // How the rows are written as text, for every target.
  const row_format& format = k_csv_format;
  std::unique_ptr<progress_meter> progress;
  const bool loads = !options.load.empty();
  std::unique_ptr<run_target> target;
  int verdict = k_exit_success;
  try {
    const warehouse_span span =
        shard_warehouses(options.warehouses, options.shard_index, options.shard_count);
    if (!options.verify) {
      target = pick_run_target(options, span, format);
      target->check();
    } else if (!loads) {
      check_directory(options.directory);
    }
    run_settings run{
        .directory = options.directory,
        .format = &format,
        .rules = options.rules,
        .first_warehouse = span.first,
        .last_warehouse = span.last,
        .seed = options.seed ? *options.seed : random_device_seed(),
        .progress = nullptr,
        .quiet = options.quiet,
    };
    const int jobs = options.jobs > 0 ? options.jobs : oneapi::tbb::info::default_concurrency();
    // The clock at the start: pinned, or read here once.
    const std::time_t clock = options.now ? *options.now : std::time(nullptr);
    const std::string rules_line =
        run.rules->start != nullptr ? run.rules->start(run.seed, clock) : std::string();
    if (options.verbose) {
      std::string settings = settings_line(options, run.seed, clock, jobs);
      if (!rules_line.empty()) settings += ", " + rules_line;
      std::fprintf(stderr, "%s\n", settings.c_str());
      std::fflush(stderr);
    }
    if (!rules_line.empty() && !options.verify) say(options.quiet, nullptr, rules_line);
    // Standard output holds the table: the chosen W goes to stderr then.
    const std::string size_line = size_choice_line(options);
    if (!size_line.empty() && to_stdout && !given.quiet) {
      std::fprintf(stderr, "%s\n", size_line.c_str());
      std::fflush(stderr);
    } else if (!size_line.empty()) {
      say(options.quiet, nullptr, size_line);
    }
    set_date_clock(options.now);
    if (wants_progress(options.progress)) {
      progress = std::make_unique<progress_meter>(stderr, run.seed,
                                                  same_terminal(STDOUT_FILENO, STDERR_FILENO));
      run.progress = progress.get();
    }
    clean_up_on_fatal_signals();
    clean_up_on_uncaught_exceptions();

    if (options.verify) {
      verdict = loads ? verify_database(options, run, jobs) : verify_files(options, run, jobs);
    } else {
      target->write(run, jobs);
    }
    if (progress) progress->finish();
  } catch (const std::bad_alloc&) {
    if (progress) progress->finish();
    report_failure("memory: ", std::strerror(ENOMEM));
    return k_exit_failure;
  } catch (const std::exception& error) {
    if (progress) progress->finish();
    report_failure(error.what());
    return k_exit_failure;
  }
  // A verify has printed its verdicts.
  if (target && !target->final_line().empty()) {
    say(options.quiet, progress.get(), target->final_line());
  }
  if (report_stdout_failure()) return k_exit_failure;
  return verdict;
}

}  // namespace tpccgen
