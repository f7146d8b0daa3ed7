// Where a run's tables go: the files of a directory, standard output, or a database. The run
// picks one target by its options; each target checks what it will write to before anything
// is generated, opens the tables' sinks through its own factory, prints the tables'
// completion lines as they finish (files only), and ends a run that succeeded with its own
// final line. Tables are written side by side by send_tables(), which asks the target for
// each table. A target is driven from the run's thread; send_table() and table_done() are
// called from the workers, several at once.
#pragma once

#include <bitset>
#include <exception>
#include <memory>
#include <string>

#include "command_line.h"
#include "generation.h"
#include "run_settings.h"
#include "tables/registry.h"

namespace tpccgen {

class progress_meter;

class run_target {
 public:
  virtual ~run_target() = default;

  // Before anything is generated: throws file_error when a table could not be written.
  virtual void check() const {}
  // Writes the chosen tables (a database: runs the load's steps) on `jobs` workers.
  virtual void write(const run_settings& run, int jobs) = 0;
  // The line on stdout that ends a run that succeeded.
  virtual std::string final_line() const = 0;

  // One table, whole, through the target's sinks.
  virtual void send_table(const run_settings& run, const table_entry& table) = 0;
  // After `table` (its index in k_tables) is complete.
  virtual void table_done(std::size_t /*table*/) {}
  // What a table that ran out of memory reports: its file or its name, and the reason.
  virtual std::exception_ptr out_of_memory(const table_entry& table) const = 0;
};

// The target of `options`, for the rows written in `format` (`span` is the run's shard of
// warehouses): a database when --load names one (targets/database_target.h), standard output
// for -o -, else the directory's files (targets/file_targets.h). It keeps references to its
// arguments.
std::unique_ptr<run_target> pick_run_target(const run_options& options, const warehouse_span& span,
                                            const row_format& format);

// Writes `tables` side by side, each through `target`, on `jobs` workers, so that the kernel
// or the database takes several at once; one failure cancels the others. They are handed over
// last first: a lone worker takes them in their fixed order, while idle workers steal the large
// tables from the other end. Of several failures the earliest table's is rethrown, so that
// the message does not depend on which thread met its fault first.
void send_tables(const std::bitset<k_table_count>& tables, const run_settings& run, int jobs,
                  run_target& target);

// `line` on stdout, unless `quiet`: through `progress` when there is one. A line that could
// not be written is remembered for console_error().
void say(bool quiet, progress_meter* progress, const std::string& line);
// Why a console line could not be written (EPIPE, ENOSPC), 0 while every line was.
int console_error();
// Whether stdout failed the run's console lines; if so, says why on stderr as
// "tpccgen: stdout: <reason>".
bool report_stdout_failure();

}  // namespace tpccgen
