#include "targets/run_target.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "progress.h"
#include "targets/database_target.h"
#include "targets/file_targets.h"
#include "writer/table_writer.h"

namespace tpccgen {

namespace {

std::atomic<int> stdout_error{0};

}  // namespace

std::unique_ptr<run_target> pick_run_target(const run_options& options, const warehouse_span& span,
                                            const row_format& format) {
  if (!options.load.empty()) return database_target(options, format);
  if (options.directory == k_standard_output) return standard_output_target(options);
  return files_target(options, span, format);
}

void send_tables(const std::bitset<k_table_count>& tables, const run_settings& run, int jobs,
                  run_target& target) {
  const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                            static_cast<std::size_t>(jobs));
  oneapi::tbb::task_arena arena(jobs);
  std::array<std::exception_ptr, k_table_count> failures;
  arena.execute([&] {
    oneapi::tbb::task_group group;
    for (std::size_t table = k_table_count; table-- > 0;) {
      if (!tables.test(table)) continue;
      group.run([&, table] {
        try {
          target.send_table(run, k_tables[table]);
          target.table_done(table);
        } catch (const table_cancelled&) {
        } catch (const std::bad_alloc&) {
          failures[table] = target.out_of_memory(k_tables[table]);
          group.cancel();
        } catch (...) {
          failures[table] = std::current_exception();
          group.cancel();
        }
      });
    }
    group.wait();
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void say(bool quiet, progress_meter* progress, const std::string& line) {
  if (quiet) return;
  if (!print_console_line(progress, line.c_str())) {
    int none = 0;
    stdout_error.compare_exchange_strong(none, errno);
  }
}

int console_error() { return stdout_error.load(); }

bool report_stdout_failure() {
  if (std::ferror(stdout) == 0) return false;
  const int error = console_error();
  std::fprintf(stderr, "tpccgen: stdout: %s\n", error != 0 ? std::strerror(error) : "write error");
  return true;
}

}  // namespace tpccgen
