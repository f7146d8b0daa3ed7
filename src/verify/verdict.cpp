#include "verify/verdict.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "load/load_error.h"
#include "progress.h"
#include "verify/row_difference.h"
#include "writer/table_writer.h"

namespace tpccgen {

std::string as_generated_line(const table_entry& table, std::uint64_t rows) {
  return std::string(table.name) + ": " + grouped(rows) + (rows == 1 ? " row" : " rows") +
         " as generated";
}

int check_tables(const run_options& options, bool first_shard, int jobs, progress_meter* progress,
                 const std::function<table_verdict(const table_entry&)>& check) {
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                            static_cast<std::size_t>(jobs));
  oneapi::tbb::task_arena arena(jobs);
  std::array<std::optional<table_verdict>, k_table_count> verdicts;
  std::array<std::exception_ptr, k_table_count> failures;
  arena.execute([&] {
    oneapi::tbb::task_group tables;
    // Last first, as a run hands them over: idle workers take the large tables early.
    for (std::size_t table = k_table_count; table-- > 0;) {
      if (!options.tables.test(table) || (!k_tables[table].per_warehouse && !first_shard)) {
        continue;
      }
      tables.run([&, table] {
        try {
          verdicts[table] = check(k_tables[table]);
        } catch (const table_cancelled&) {
        } catch (...) {
          failures[table] = std::current_exception();
          tables.cancel();
        }
      });
    }
    tables.wait();
  });
  if (progress != nullptr) progress->finish();
  for (const std::exception_ptr& failure : failures) {
    if (!failure) continue;
    try {
      std::rethrow_exception(failure);
    } catch (const read_not_finished& cut_short) {
      std::string proven;
      for (std::size_t table = 0; table < k_table_count; ++table) {
        if (verdicts[table] && verdicts[table]->matches) {
          proven += (proven.empty() ? "" : ", ") + std::string(k_tables[table].name);
        }
      }
      throw load_error(std::string(cut_short.what()) + "; proven as generated so far: " +
                       (proven.empty() ? std::string("none") : proven) +
                       ", the other tables not finished");
    }
  }
  bool all_match = true;
  for (const std::optional<table_verdict>& verdict : verdicts) {
    if (!verdict) continue;
    all_match = all_match && verdict->matches;
    if (!options.quiet) {
      print_console_line(progress, verdict->line.c_str());
    } else if (!verdict->matches) {
      std::fprintf(stderr, "%s\n", verdict->line.c_str());
    }
  }
  std::fflush(stderr);
  return all_match ? 0 : 1;
}

}  // namespace tpccgen
