#include "targets/database_target.h"

#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

#include "load/database_load.h"
#include "load/load_error.h"
#include "progress.h"
#include "random/credit_coins.h"
#include "random/local_time.h"
#include "targets/run_target.h"
#include "writer/table_writer.h"

namespace tpccgen {

namespace {

// How a failure that --resume can go on from ends its message.
constexpr const char* k_resume_hint =
    "; the staging area is kept: once the cause is gone, run the same command with --resume";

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

// The load opened, tried again each second while the server refuses the connection for want
// of a free one (loads side by side take them), for `wait_seconds` at most.
std::unique_ptr<database_load> open_when_connections_free(const load_settings& settings,
                                                          int wait_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    try {
      return open_database_load(settings);
    } catch (const connection_refused& refused) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw load_error(std::string(refused.what()) + " (no connection came free within " +
                         std::to_string(wait_seconds) + " s)");
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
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

class database final : public run_target {
 public:
  database(const run_options& options, const row_format& format)
      : options_(options), format_(format), started_(std::time(nullptr)) {}

  // A failure that --resume can go on from keeps the staging area; when it is the server lost,
  // the run waits for it (--reconnect-wait) and goes on from the load record, as --resume
  // would, sending only what was not committed. The database is left as it was when any other
  // failure stops it.
  void write(const run_settings& run, int jobs) override {
    load_settings settings = settings_of(run, jobs);
    load_ = open_when_connections_free(settings, options_.reconnect_wait);
    for (;;) {
      try {
        run_steps(run, jobs, settings.resume);
        loaded_into_ = load_->description();
        return;
      } catch (const resumable_load_error& error) {
        load_->keep_staging();
        load_.reset();
        if (!error.server_lost() || options_.reconnect_wait == 0) {
          throw load_error(std::string(error.what()) + k_resume_hint);
        }
        if (run.progress != nullptr) run.progress->finish();
        if (options_.verbose) {
          std::fprintf(stderr, "tpccgen: %s; reconnecting, for %d s at most\n", error.what(),
                       options_.reconnect_wait);
          std::fflush(stderr);
        }
        const auto lost = std::chrono::steady_clock::now();
        settings.resume = true;
        load_ = open_when_back(settings, lost + std::chrono::seconds(options_.reconnect_wait),
                               options_.reconnect_wait, error.what());
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - lost);
        say(options_.quiet, run.progress,
            "reconnected after " + std::to_string(waited.count()) +
                " s; going on from the load record");
      }
    }
  }
  std::string final_line() const override {
    return load_done_line(options_.load_steps, loaded_into_);
  }

  // A table's rows range by range of the run's warehouses (the item table in one), each range
  // committed on its own; the ranges a resumed load has already are skipped. The ranges of a
  // partition go one after another, the partitions side by side on the load's lanes, each lane
  // taking the next partition when it is done with one. The progress bar is told the table's
  // rows to send once, so that its estimate holds from the first range on.
  void send_table(const run_settings& run, const table_entry& table) override {
    const block_layout& layout = run.rules->layout_of(table);
    const std::vector<std::vector<warehouse_range>> partitions = ranges_to_send(run, table);
    if (partitions.empty()) return;
    load_->start_table(table);
    const auto range_rows = [&](std::uint64_t sum, const warehouse_range& range) {
      const int warehouses = range.last - range.first + 1;
      const std::uint64_t blocks = table.per_warehouse ? std::uint64_t{layout.blocks} *
                                                             static_cast<std::uint64_t>(warehouses)
                                                       : layout.blocks;
      return sum + blocks * layout.typical_block_rows;
    };
    std::uint64_t expected = 0;
    for (const std::vector<warehouse_range>& ranges : partitions) {
      expected = std::accumulate(ranges.begin(), ranges.end(), expected, range_rows);
    }
    const std::string label = format_.file_name(table);
    if (run.progress != nullptr) run.progress->start_table(label, expected);

    // Parts of a table are written side by side only where the credit coins allow it.
    const std::size_t lanes =
        std::min(partitions.size(), rand_is_emulated() ? load_->range_lanes(table) : 1);
    std::atomic<std::size_t> next_partition{0};
    std::atomic<std::uint64_t> written{0};
    const auto run_lane = [&](std::size_t lane) {
      for (std::size_t p; (p = next_partition++) < partitions.size();) {
        for (const warehouse_range& range : partitions[p]) {
          const std::unique_ptr<table_sink> sink =
              load_->open_range(table, range.first, range.last, lane);
          const warehouse_range rows =
              table.per_warehouse ? range
                                  : warehouse_range{run.first_warehouse, run.last_warehouse};
          written += write_table_part(run, table, layout, rows, part_header::write, *sink,
                                      progress_table::told_by_caller, lanes);
        }
      }
    };
    if (lanes == 1) {
      run_lane(0);
    } else {
      // A lane that fails cancels the others, whose sinks then end uncommitted. Cancelled from
      // outside, lanes that had not started yet never run: the table is not complete.
      oneapi::tbb::task_group group;
      for (std::size_t lane = 0; lane < lanes; ++lane) group.run([&, lane] { run_lane(lane); });
      if (group.wait() == oneapi::tbb::task_group_status::canceled) {
        throw table_cancelled(label + ": cancelled");
      }
    }
    load_->table_rows_sent(table);
    if (run.progress != nullptr) run.progress->finish_table(label, expected, written);
  }
  std::exception_ptr out_of_memory(const table_entry& table) const override {
    return std::make_exception_ptr(
        load_error(std::string(table.name) + ": " + std::strerror(ENOMEM)));
  }

 private:
  load_settings settings_of(const run_settings& run, int jobs) const {
    return {
        .target = options_.load,
        .steps = options_.load_steps,
        .replace = options_.replace,
        .foreign_keys = options_.foreign_keys,
        .resume = options_.resume,
        .table_names = options_.table_names,
        .jobs = jobs,
        .warehouses = run.last_warehouse - run.first_warehouse + 1,
        .first_warehouse = run.first_warehouse,
        .last_warehouse = run.last_warehouse,
        .load_range = options_.load_range,
        .reconnect_wait = options_.reconnect_wait,
        .partitions = options_.partitions,
        .identity = {.seed = std::to_string(run.seed),
                     .clock = options_.now ? local_time_text(*options_.now) : live_clock(),
                     .warehouses = options_.warehouses,
                     .rules = std::string(run.rules->name)},
        .progress = run.progress,
        .format = &format_,
        .rules = run.rules->name,
    };
  }

  // The live clock as the load record keeps it: the second this run started and its process,
  // which no other run has, so that only this run's own steps (a reconnect) go on with it.
  std::string live_clock() const {
    return std::string(k_live_clock_from) + local_time_text(started_) + " (process " +
           std::to_string(::getpid()) + ")";
  }

  // The ranges to send, partition by partition (all in one when the table has none). The item
  // table's rows are the same for any warehouses; its range is 0..0 in the record.
  std::vector<std::vector<warehouse_range>> ranges_to_send(const run_settings& run,
                                                           const table_entry& table) const {
    const std::string name(table.name);
    std::vector<std::vector<warehouse_range>> partitions;
    if (!table.per_warehouse) {
      if (run.writes_first_shard() && !load_->rows_in(name, 0)) {
        partitions.push_back({{0, 0}});
      }
      return partitions;
    }
    // A range ends where a partition does, so that its rows go into that partition alone, and
    // before the next warehouse a resumed load has in already.
    int partition = -1;
    for (int first = run.first_warehouse; first <= run.last_warehouse;) {
      if (load_->rows_in(name, first)) {
        ++first;
        continue;
      }
      const int end = load_->range_end(first, options_.load_range, run.last_warehouse);
      int last = first;
      while (last < end && !load_->rows_in(name, last + 1)) ++last;
      const int holding = load_->partition_holding(table, first);
      if (partitions.empty() || holding != partition) partitions.emplace_back();
      partition = holding;
      partitions.back().push_back({first, last});
      first = last + 1;
    }
    return partitions;
  }

  // How many ranges of `tables` stream at once. Each one's writer waits while its sessions
  // take its blocks, so the workers are that many more than the jobs, which then generate the
  // blocks whatever the writers wait for.
  std::size_t streaming_lanes(const std::bitset<k_table_count>& tables) const {
    std::size_t lanes = 0;
    for (std::size_t table = 0; table < k_table_count; ++table) {
      if (tables.test(table)) lanes += load_->range_lanes(k_tables[table]);
    }
    return lanes;
  }

  // "<step>: done in 1.2 s" on stdout, unless quiet.
  void say_step_done(progress_meter* progress, const char* step,
                     std::chrono::steady_clock::time_point started) const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[64];
    std::snprintf(line, sizeof line, "%s: done in %.1f s", step, seconds);
    say(options_.quiet, progress, line);
  }

  // The steps of the load: the tables, this run's rows through the database's sinks, the
  // keys. `resuming`: the load goes on from its record, and says how much it found in.
  void run_steps(const run_settings& run, int jobs, bool resuming) {
    using clock = std::chrono::steady_clock;
    if (has_step(options_.load_steps, load_step::create)) {
      const clock::time_point started = clock::now();
      load_->create_tables();
      say_step_done(run.progress, "create", started);
    }
    if (has_step(options_.load_steps, load_step::rows)) {
      const clock::time_point started = clock::now();
      if (resuming) {
        say(options_.quiet, run.progress,
            "resume: " +
                std::to_string(load_->ranges_in(run.first_warehouse, run.last_warehouse)) +
                " ranges of rows were in already; only the others are sent");
      }
      for (const std::bitset<k_table_count>& round : load_->table_rounds()) {
        send_tables(round, run, jobs + static_cast<int>(streaming_lanes(round)), *this);
      }
      load_->commit_rows();
      if (run.progress != nullptr) run.progress->finish();
      say_step_done(run.progress, "rows", started);
    }
    if (has_step(options_.load_steps, load_step::keys)) {
      const clock::time_point started = clock::now();
      load_->build_keys();
      if (run.progress != nullptr) run.progress->finish();
      say_step_done(run.progress, "keys", started);
    }
  }

  const run_options& options_;
  const row_format& format_;
  const std::time_t started_;  // the live clock's start, which the load record keeps
  std::unique_ptr<database_load> load_;
  std::string loaded_into_;
};

}  // namespace

std::unique_ptr<run_target> database_target(const run_options& options, const row_format& format) {
  return std::make_unique<database>(options, format);
}

}  // namespace tpccgen
