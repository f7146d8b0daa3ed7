#include "generation.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "load/database_load.h"
#include "load/parallel_streams.h"
#include "output/file_sink.h"
#include "output/size_estimate.h"
#include "output/standard_output.h"
#include "output/targets.h"
#include "plan.h"
#include "process_exit.h"
#include "progress.h"
#include "random/engine.h"
#include "random/value_rules.h"
#include "table_writer.h"
#include "tables/registry.h"
#include "verify/database_verify.h"
#include "verify/file_verify.h"

namespace tpccgen {

namespace {

// Why a console line could not be written (EPIPE, ENOSPC), 0 while every line was.
std::atomic<int> stdout_error{0};

void say(const run_options& options, progress_meter* progress, const char* line) {
  if (options.quiet) return;
  if (!print_console_line(progress, line)) {
    int none = 0;
    stdout_error.compare_exchange_strong(none, errno);
  }
}

// The tables whose files the run writes: each chosen one, but the item table outside the
// first shard, which does not write it.
std::vector<const table_entry*> written_tables(const run_options& options,
                                               const warehouse_span& span) {
  std::vector<const table_entry*> written;
  for (std::size_t table = 0; table < k_table_count; ++table) {
    if (options.tables.test(table) && (k_tables[table].per_warehouse || span.first == 1)) {
      written.push_back(&k_tables[table]);
    }
  }
  return written;
}

// The files the run will replace.
std::vector<std::string> target_paths(const run_options& options, const warehouse_span& span,
                                      const file_sinks& files) {
  const std::vector<const table_entry*> tables = written_tables(options, span);
  std::vector<std::string> paths(tables.size());
  std::transform(tables.begin(), tables.end(), paths.begin(),
                 [&](const table_entry* table) { return files.path_of(*table); });
  return paths;
}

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
  completion_lines(const run_options& options, progress_meter* progress, const file_sinks& files)
      : options_(options), progress_(progress), files_(files) {}

  void table_done(std::size_t table) {
    const std::lock_guard lock(mutex_);
    done_.set(table);
    while (next_ < k_table_count && (done_.test(next_) || !options_.tables.test(next_))) {
      if (options_.tables.test(next_)) print_lines(k_tables[next_]);
      ++next_;
    }
  }

 private:
  void print_lines(const table_entry& table) const {
    if (options_.quiet) return;
    if (table.reports_path) report_saved_path(files_.path_of(table), progress_);
    if (table.done_line != nullptr) say(options_, progress_, table.done_line);
  }

  const run_options& options_;
  progress_meter* progress_;
  const file_sinks& files_;
  std::mutex mutex_;
  std::bitset<k_table_count> done_;
  std::size_t next_ = 0;
};

// A table's rows into a direct load, range by range of the run's warehouses (the item table in
// one), each range committed on its own; the ranges a resumed load has already are skipped.
// The progress bar is told the table's rows to send once, so that its estimate holds from the
// first range on.
void load_table(const run_settings& run, const table_entry& table, database_load& load,
                int range_size) {
  const block_layout& layout = run.rules->layout_of(table);
  const std::string name(table.name);
  // The item table's rows are the same for any warehouses; its range is 0..0 in the record.
  std::vector<warehouse_range> ranges;
  if (!table.per_warehouse) {
    if (run.writes_first_shard() && !load.range_done(name, 0, 0)) ranges.push_back({0, 0});
  } else {
    for (int first = run.first_warehouse; first <= run.last_warehouse; first += range_size) {
      const int last = std::min(run.last_warehouse, first + range_size - 1);
      if (!load.range_done(name, first, last)) ranges.push_back({first, last});
    }
  }
  if (ranges.empty()) return;
  const auto range_rows = [&](std::uint64_t sum, const warehouse_range& range) {
    const int warehouses = range.last - range.first + 1;
    const std::uint64_t blocks =
        table.per_warehouse ? std::uint64_t{layout.blocks} * static_cast<std::uint64_t>(warehouses)
                            : layout.blocks;
    return sum + blocks * layout.typical_block_rows;
  };
  const std::uint64_t expected =
      std::accumulate(ranges.begin(), ranges.end(), std::uint64_t{0}, range_rows);
  if (run.progress != nullptr) run.progress->start_table(table.file_name(), expected);
  std::uint64_t written = 0;
  for (const warehouse_range& range : ranges) {
    const std::unique_ptr<table_sink> sink = load.open_range(table, range.first, range.last);
    const warehouse_range rows =
        table.per_warehouse ? range : warehouse_range{run.first_warehouse, run.last_warehouse};
    written += write_table_part(run, table, layout, rows, header_line::write, *sink,
                                progress_table::told_by_caller);
  }
  if (run.progress != nullptr) run.progress->finish_table(table.file_name(), expected, written);
}

// Writes the chosen tables side by side, each through its own sink, on `jobs` workers, so
// that the kernel or the database takes several at once; one failure cancels the others. They
// are handed over last first: a lone worker takes them in their fixed order, while idle
// workers steal the large tables from the other end. Of several failures the earliest table's
// is rethrown, so that the message does not depend on which thread met its fault first.
// `files` names a table that runs out of memory by its file; null, by its name. `load`, when
// not null, takes the tables range by range.
void write_tables(const run_options& options, const run_settings& run, int jobs,
                  const file_sinks* files, completion_lines* lines, database_load* load = nullptr) {
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                            static_cast<std::size_t>(jobs));
  oneapi::tbb::task_arena arena(jobs);
  std::array<std::exception_ptr, k_table_count> failures;
  arena.execute([&] {
    oneapi::tbb::task_group tables;
    for (std::size_t table = k_table_count; table-- > 0;) {
      if (!options.tables.test(table)) continue;
      tables.run([&, table] {
        try {
          if (load != nullptr) {
            load_table(run, k_tables[table], *load, options.load_range);
          } else {
            write_table(run, k_tables[table]);
          }
          if (lines != nullptr) lines->table_done(table);
        } catch (const table_cancelled&) {
        } catch (const std::bad_alloc&) {
          failures[table] =
              files != nullptr
                  ? std::make_exception_ptr(file_error(files->path_of(k_tables[table]), ENOMEM))
                  : std::make_exception_ptr(load_error(std::string(k_tables[table].name) + ": " +
                                                       std::strerror(ENOMEM)));
          tables.cancel();
        } catch (...) {
          failures[table] = std::current_exception();
          tables.cancel();
        }
      });
    }
    tables.wait();
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// How a failure that --resume can go on from ends its message.
constexpr const char* k_resume_hint =
    "; the staging area is kept: once the cause is gone, run the same command with --resume";

// "<step>: done in 1.2 s" on stdout, unless quiet.
void say_step_done(const run_options& options, progress_meter* progress, const char* step,
                   std::chrono::steady_clock::time_point started) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char line[64];
  std::snprintf(line, sizeof line, "%s: done in %.1f s", step, seconds);
  say(options, progress, line);
}

// The steps of a direct load on `load`: the tables, this run's rows through the database's sinks,
// the keys. `resuming`: the load goes on from its record, and says how much it found in.
void run_load_steps(const run_options& options, run_settings& run, int jobs, database_load& load,
                    bool resuming) {
  using clock = std::chrono::steady_clock;
  if (has_step(options.load_steps, load_step::create)) {
    const clock::time_point started = clock::now();
    load.create_tables();
    say_step_done(options, run.progress, "create", started);
  }
  if (has_step(options.load_steps, load_step::rows)) {
    const clock::time_point started = clock::now();
    if (resuming) {
      const std::string line = "resume: " + std::to_string(load.ranges_in()) +
                               " ranges of rows were in already; only the others are sent";
      say(options, run.progress, line.c_str());
    }
    run.sinks = &load;
    run_options round = options;
    for (const std::bitset<k_table_count>& tables : load.table_rounds()) {
      round.tables = tables;
      write_tables(round, run, jobs, nullptr, nullptr, &load);
    }
    load.commit_rows();
    if (run.progress != nullptr) run.progress->finish();
    say_step_done(options, run.progress, "rows", started);
  }
  if (has_step(options.load_steps, load_step::keys)) {
    const clock::time_point started = clock::now();
    load.build_keys();
    if (run.progress != nullptr) run.progress->finish();
    say_step_done(options, run.progress, "keys", started);
  }
}

// The load opened again once the server is back, trying each second until `deadline`; after
// it, throws `failure` and that the server did not come back.
std::unique_ptr<database_load> open_when_back(const load_settings& settings,
                                              std::chrono::steady_clock::time_point deadline,
                                              int wait_seconds, const std::string& failure) {
  for (;;) {
    try {
      return open_database_load(settings);
    } catch (const load_error&) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw load_error(failure + " (the server was not back within " +
                         std::to_string(wait_seconds) + " s)" + k_resume_hint);
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

// A direct load. A failure that --resume can go on from keeps the staging area; when it is the
// server lost, the run waits for it (--reconnect-wait) and goes on from the load record, as
// --resume would, sending only what was not committed. The database is left as it was when
// any other failure stops it. Returns what was loaded into.
std::string load_into_database(const run_options& options, run_settings& run, int jobs) {
  load_settings settings{
      .target = options.load,
      .steps = options.load_steps,
      .replace = options.replace,
      .foreign_keys = options.foreign_keys,
      .resume = options.resume,
      .table_names = options.table_names,
      .jobs = jobs,
      .warehouses = run.last_warehouse - run.first_warehouse + 1,
      .first_warehouse = run.first_warehouse,
      .last_warehouse = run.last_warehouse,
      .identity = {.seed = std::to_string(run.seed),
                   .clock = options.now ? local_time_text(*options.now) : std::string(),
                   .warehouses = options.warehouses,
                   .rules = std::string(run.rules->name)},
      .progress = run.progress,
      .rules = run.rules->name,
  };
  std::unique_ptr<database_load> load = open_database_load(settings);
  for (;;) {
    try {
      run_load_steps(options, run, jobs, *load, settings.resume);
      return load->description();
    } catch (const resumable_load_error& error) {
      load->keep_staging();
      load.reset();
      if (!error.server_lost() || options.reconnect_wait == 0) {
        throw load_error(std::string(error.what()) + k_resume_hint);
      }
      if (run.progress != nullptr) run.progress->finish();
      if (options.verbose) {
        std::fprintf(stderr, "tpccgen: %s; reconnecting, for %d s at most\n", error.what(),
                     options.reconnect_wait);
        std::fflush(stderr);
      }
      const auto lost = std::chrono::steady_clock::now();
      settings.resume = true;
      load = open_when_back(settings, lost + std::chrono::seconds(options.reconnect_wait),
                            options.reconnect_wait, error.what());
      const auto waited =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lost);
      const std::string line = "reconnected after " + std::to_string(waited.count()) +
                               " s; going on from the load record";
      say(options, run.progress, line.c_str());
    }
  }
}

// The last line of a direct load: the data is in place only once the keys step ran; a run of
// the earlier steps alone says what it left in the staging area and what comes next.
std::string load_done_line(const load_steps& steps, const std::string& loaded_into) {
  if (has_step(steps, load_step::keys)) return "Data loaded into " + loaded_into + ".";
  if (has_step(steps, load_step::rows)) {
    return "Rows loaded into the staging area of " + loaded_into +
           "; --load-step keys puts the tables in place.";
  }
  return "Tables created in the staging area of " + loaded_into +
         "; --load-step rows loads the rows, --load-step keys puts the tables in place.";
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

int run_generation(const run_options& given) {
  // Standard output is the table: no console lines then.
  const bool to_stdout = given.directory == k_standard_output;
  run_options options = given;
  options.quiet = given.quiet || to_stdout;
  std::unique_ptr<progress_meter> progress;
  std::string loaded_into;
  const bool loads = !options.load.empty();
  int verdict = k_exit_success;
  try {
    const warehouse_span span =
        shard_warehouses(options.warehouses, options.shard_index, options.shard_count);
    file_sinks files(options.directory, options.compression);
    stdout_sinks standard_output(options.compression);
    if (options.verify && !loads) {
      check_directory(options.directory);
    } else if (!to_stdout && !loads) {
      check_directory(options.directory);
      check_targets(target_paths(options, span, files));
      if (options.space_check) {
        check_free_space(options.directory,
                         estimated_files_bytes(options.tables, options.rules->name,
                                               options.compression.kind, span.first, span.last));
      }
    }
    run_settings run{
        .directory = options.directory,
        .sinks = to_stdout ? static_cast<sink_factory*>(&standard_output) : &files,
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
    if (!rules_line.empty() && !options.verify) say(options, nullptr, rules_line.c_str());
    // Standard output holds the table: the chosen W goes to stderr then.
    const std::string size_line = size_choice_line(options);
    if (!size_line.empty() && to_stdout && !given.quiet) {
      std::fprintf(stderr, "%s\n", size_line.c_str());
      std::fflush(stderr);
    } else if (!size_line.empty()) {
      say(options, nullptr, size_line.c_str());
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
    } else if (loads) {
      loaded_into = load_into_database(options, run, jobs);
    } else {
      completion_lines lines(options, progress.get(), files);
      write_tables(options, run, jobs, &files, &lines);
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
  if (loads && !options.verify) {
    say(options, progress.get(), load_done_line(options.load_steps, loaded_into).c_str());
  } else if (!options.verify) {
    say(options, progress.get(), "Data generation completed.");
  }
  if (std::ferror(stdout) != 0) {
    const int error = stdout_error.load();
    std::fprintf(stderr, "tpccgen: stdout: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return k_exit_failure;
  }
  return verdict;
}

}  // namespace tpccgen
