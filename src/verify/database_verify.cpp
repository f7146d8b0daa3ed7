#include "verify/database_verify.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "load/schema_sql.h"
#include "load/sql_script.h"
#include "progress.h"
#include "verify/database_rows.h"
#include "verify/verdict.h"
#include "writer/table_writer.h"

namespace tpccgen {

namespace {

// A row kept past the call that read it, its NULLs still NULLs.
struct kept_row {
  kept_row() = default;
  explicit kept_row(const row_fields& row) {
    for (const std::string_view field : row) {
      texts.emplace_back(field);
      nulls.push_back(is_null(field));
    }
  }
  row_fields fields() const {
    row_fields row;
    for (std::size_t column = 0; column < texts.size(); ++column) {
      row.push_back(nulls[column] ? k_null_field : std::string_view(texts[column]));
    }
    return row;
  }

  std::vector<std::string> texts;
  std::vector<bool> nulls;
};

// Compares one table's generated rows, in order, with the rows the database returns.
class table_rows_check {
 public:
  table_rows_check(const table_entry& table, const row_format& format, row_reader& found)
      : table_(table), format_(format), found_(found) {
    same_ = [this](std::size_t column, std::string_view a, std::string_view b) {
      return same_value(kinds_.at(column), a, b);
    };
  }

  // One block's rows, in order.
  void compare(const char* bytes, std::size_t size) {
    std::string_view text(bytes, size);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view row = text.substr(0, end);
      text.remove_prefix(end + 1);
      ++generated_rows_;
      if (done_) continue;
      generated_ = split_row(row, format_);
      if (waiting_for_next_) {
        finish_difference(&generated_);
        continue;
      }
      if (!read_found()) {
        line_ = "ends after " + grouped(generated_rows_ - 1) + " of ";
        missing_key_ = key_text(table_, generated_);
        done_ = true;
        continue;
      }
      if (!same_row()) {
        first_generated_ = kept_row(generated_);
        first_found_ = kept_row(found_row_);
        first_kinds_ = kinds_;
        next_found_.reset();
        if (read_found()) next_found_.emplace(found_row_);
        waiting_for_next_ = true;
      }
    }
  }

  // After the last block: the verdict.
  table_verdict verdict() {
    if (waiting_for_next_) finish_difference(nullptr);
    if (!line_.empty()) {
      if (!missing_key_.empty()) {
        return {false, name() + line_ + grouped(generated_rows_) + " rows, the first missing " +
                           missing_key_};
      }
      return {false, name() + line_};
    }
    if (read_found()) {
      const kept_row first(found_row_);
      std::uint64_t more = 1;
      while (read_found()) ++more;
      return {false, name() + rows_more_than_generated(table_, more, first.fields())};
    }
    return {true, as_generated_line(table_, generated_rows_)};
  }

 private:
  std::string name() const { return std::string(table_.name) + ": "; }

  bool read_found() {
    if (!found_.next(found_row_)) return false;
    kinds_.resize(found_row_.size());
    for (std::size_t column = 0; column < found_row_.size(); ++column) {
      kinds_[column] = found_.kind(column);
    }
    return true;
  }

  bool same_row() const {
    if (found_row_.size() != generated_.size()) return false;
    for (std::size_t column = 0; column < generated_.size(); ++column) {
      if (!same_value(kinds_[column], found_row_[column], generated_[column])) return false;
    }
    return true;
  }

  void finish_difference(const row_fields* next_generated) {
    kinds_ = first_kinds_;
    const row_fields generated = first_generated_.fields();
    const row_fields found = first_found_.fields();
    std::optional<row_fields> next_found;
    if (next_found_) next_found = next_found_->fields();
    line_ = row_difference(table_, generated, next_generated, found,
                           next_found ? &*next_found : nullptr, same_);
    waiting_for_next_ = false;
    done_ = true;
  }

  const table_entry& table_;
  const row_format& format_;  // of the generated rows
  row_reader& found_;
  same_field same_;
  std::vector<value_kind> kinds_;
  row_fields generated_;
  row_fields found_row_;
  std::uint64_t generated_rows_ = 0;
  bool done_ = false;
  bool waiting_for_next_ = false;
  kept_row first_generated_;
  kept_row first_found_;
  std::vector<value_kind> first_kinds_;
  std::optional<kept_row> next_found_;
  std::string line_;         // the difference, once found
  std::string missing_key_;  // the first generated row the database does not have
};

table_verdict verify_table_rows(const run_settings& run, const table_entry& table,
                                database_reader& database) {
  const std::unique_ptr<row_reader> found = database.rows(table);
  if (!found) return {false, std::string(table.name) + ": missing"};
  table_rows_check check(table, *run.format, *found);
  table_blocks blocks(run, table, run.rules->layout_of(table),
                      {run.first_warehouse, run.last_warehouse});
  const std::string file_name = run.format->file_name(table);
  if (run.progress != nullptr) run.progress->start_table(file_name, blocks.expected_rows());
  std::uint64_t finished = 0;
  std::uint64_t rows = 0;
  table_verdict verdict;
  try {
    oneapi::tbb::parallel_pipeline(
        blocks.tokens(blocks.capacity()),
        blocks.generate() &
            oneapi::tbb::make_filter<block_buffer*, void>(
                oneapi::tbb::filter_mode::serial_in_order, [&](block_buffer* block) {
                  blocks.fill_credit_coins(*block);
                  check.compare(block->bytes.get(), block->size);
                  ++finished;
                  rows += block->rows;
                  if (run.progress != nullptr) {
                    run.progress->advance(block->rows, block->size);
                  }
                  blocks.give_back(block);
                }));
    if (finished != blocks.count()) throw table_cancelled(file_name + ": cancelled");
    verdict = check.verdict();  // reads what the database has past the rows
  } catch (const read_cancelled&) {
    // Read again from the start, the table counts its rows again.
    if (run.progress != nullptr) {
      run.progress->finish_table(file_name, blocks.expected_rows(), rows);
    }
    throw;
  }
  if (run.progress != nullptr) {
    run.progress->finish_table(file_name, blocks.expected_rows(), rows);
  }
  return verdict;
}

// The benchmark population's consistency conditions: one line per condition broken, or one
// saying they all hold.
bool check_consistency(const run_options& options, progress_meter* progress,
                       database_reader& database) {
  const std::vector<std::string> queries = sql_statements(schema_text("tpcc/consistency.sql"));
  std::vector<std::string> broken;
  for (const std::string& query : queries) {
    const database_reader::query_outcome outcome = database.run_query(query);
    if (outcome.rows == 0) continue;
    const std::size_t comma = outcome.first.find(", ");
    broken.push_back(outcome.first.substr(0, comma) + ": broken by " + grouped(outcome.rows) +
                     (outcome.rows == 1 ? " row" : " rows") +
                     (comma == std::string::npos ? "" : ", the first: " + outcome.first.substr(comma + 2)));
  }
  if (broken.empty()) {
    broken.push_back("consistency: the " + std::to_string(queries.size()) + " conditions hold");
    if (!options.quiet) print_console_line(progress, broken.front().c_str());
    return true;
  }
  for (const std::string& line : broken) {
    if (!options.quiet) {
      print_console_line(progress, line.c_str());
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  return false;
}

// How many times a table whose read the database cancelled (read_cancelled) is read again, and
// the pause before the first time, doubled each time after.
constexpr int k_read_retries = 3;
constexpr std::chrono::milliseconds k_first_retry_pause{500};

// verify_table_rows(), read again from the start while the database cancels the read for a
// reason that may pass; said on stderr each time. Then throws read_not_finished, which tells
// it from a difference and says what to change.
table_verdict verify_table(const run_settings& run, const table_entry& table,
                           database_reader& database) {
  std::chrono::milliseconds pause = k_first_retry_pause;
  for (int retry = 1;; ++retry) {
    try {
      return verify_table_rows(run, table, database);
    } catch (const read_cancelled& cancelled) {
      if (retry > k_read_retries) {
        throw read_not_finished(
            std::string(table.name) + ": the read did not finish: the standby cancelled it " +
            std::to_string(retry) + " times to replay its primary's changes (" +
            std::string(cancelled.what()).substr(table.name.size() + 2) +
            "); no difference in the data was found: on the standby set hot_standby_feedback ="
            " on or a larger max_standby_streaming_delay, or verify on the primary");
      }
      std::fprintf(stderr, "tpccgen: %s; reading %s again\n", cancelled.what(),
                   std::string(table.name).c_str());
      std::fflush(stderr);
      std::this_thread::sleep_for(pause);
      pause *= 2;
    }
  }
}

}  // namespace

int verify_database(const run_options& options, const run_settings& run, int jobs) {
  const std::unique_ptr<database_reader> database = open_database_reader(options.load);
  int status =
      check_tables(options, run.writes_first_shard(), jobs, run.progress,
                   [&](const table_entry& table) { return verify_table(run, table, *database); });
  if (run.rules->name == "tpcc" && options.tables.all() &&
      !check_consistency(options, run.progress, *database)) {
    status = 1;
  }
  return status;
}

}  // namespace tpccgen
