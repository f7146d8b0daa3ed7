#include "databases/sqlite/load.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/sqlite/database.h"
#include "databases/sqlite/staging.h"
#include "databases/sqlite/table_sink.h"
#include "load/load_error.h"
#include "load/load_record.h"
#include "load/parallel_steps.h"
#include "load/schema_sql.h"
#include "load/sql_script.h"
#include "progress.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

bool file_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

constexpr const char* k_foreign_keys_step = "foreign keys";

// The page caches, the same however large the database, so that memory stays flat in W. The
// writer appends to the end of each table, and its cache also bounds what an index build sorts
// in memory before it spills sorted runs to temporary files: a larger cache bought little speed
// for much memory. A checking connection keeps the parent keys that a range of rows looks
// up; the rows themselves are read once.
constexpr const char* k_writer_cache = "PRAGMA cache_size = -65536";
constexpr const char* k_reader_cache = "PRAGMA cache_size = -4096";

// A table's rows are checked in ranges of this many rowids, so that one large table spreads
// over every connection.
constexpr std::int64_t k_rows_per_check = std::int64_t{1} << 18;

// One foreign key over one range of its table's rowids. The query gives the first row in the
// range ?1..?2 whose key, none of it NULL, has no row in the parent table.
struct foreign_key_check {
  std::string table;
  std::string parent;
  std::string query;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// One foreign key of a table: its parent table, and its columns as SQL conditions on the
// aliases "child" and "parent".
struct foreign_key {
  std::string parent;
  std::string not_null;  // none of the child's key columns is NULL
  std::string match;     // the parent row has the child's key
};

std::vector<foreign_key> foreign_keys_of(const sqlite_database& database,
                                         const std::string& table) {
  std::vector<foreign_key> keys;
  std::int64_t id = -1;
  std::string query = R"(SELECT id, "table", "from", "to" FROM pragma_foreign_key_list()";
  query += quoted(table, '\'');
  query += ") ORDER BY id, seq";
  database.for_each_row(query, k_foreign_keys_step, [&](sqlite3_stmt* row) {
    if (sqlite3_column_int64(row, 0) != id) {
      id = sqlite3_column_int64(row, 0);
      keys.push_back({column_text(row, 1), "", ""});
    } else {
      keys.back().not_null += " AND ";
      keys.back().match += " AND ";
    }
    const std::string from = "child." + quoted_name(column_text(row, 2));
    keys.back().not_null += from + " IS NOT NULL";
    keys.back().match += "parent." + quoted_name(column_text(row, 3)) + " = " + from;
  });
  return keys;
}

// Every foreign key that the database's tables declare, in the tables' order, each cut into
// ranges of rows.
std::vector<foreign_key_check> foreign_key_checks(const sqlite_database& database) {
  std::vector<std::string> tables;
  database.for_each_row("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid",
                        k_foreign_keys_step,
                        [&](sqlite3_stmt* row) { tables.push_back(column_text(row, 0)); });
  std::vector<foreign_key_check> checks;
  for (const std::string& table : tables) {
    const std::string child = quoted_name(table);
    std::int64_t first = 0;
    std::int64_t last = -1;  // no rows
    std::string rowids = "SELECT (SELECT min(rowid) FROM ";
    rowids += child;
    rowids += "), (SELECT max(rowid) FROM ";
    rowids += child;
    rowids += ')';
    database.for_each_row(rowids, k_foreign_keys_step, [&](sqlite3_stmt* row) {
      if (sqlite3_column_type(row, 0) == SQLITE_NULL) return;
      first = sqlite3_column_int64(row, 0);
      last = sqlite3_column_int64(row, 1);
    });
    for (const foreign_key& key : foreign_keys_of(database, table)) {
      const std::string query = "SELECT child.rowid FROM " + child +
                                " AS child WHERE child.rowid BETWEEN ?1 AND ?2 AND " +
                                key.not_null + " AND NOT EXISTS (SELECT 1 FROM " +
                                quoted_name(key.parent) + " AS parent WHERE " + key.match +
                                ") LIMIT 1";
      for (std::int64_t at = first; at <= last; at += k_rows_per_check) {
        checks.push_back(
            {table, key.parent, query, at, at + std::min(k_rows_per_check, last - at + 1) - 1});
      }
    }
  }
  return checks;
}

// Runs the checks, side by side on the connections, one thread each. Throws
// "foreign keys: foreign key violation: <table> row <rowid> has no row in <parent>" for the
// first violating check in their order.
void run_checks(const std::vector<foreign_key_check>& checks,
                const std::vector<const sqlite_database*>& connections) {
  const std::string step = k_foreign_keys_step;
  run_in_parallel(checks.size(), connections.size(), [&](std::size_t index, std::size_t worker) {
    const foreign_key_check& check = checks[index];
    const sqlite_database& database = *connections[worker];
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database.get(), check.query.c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
      database.fail(step);
    }
    sqlite3_bind_int64(statement, 1, check.first);
    sqlite3_bind_int64(statement, 2, check.last);
    const int status = sqlite3_step(statement);
    const std::int64_t rowid = status == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (status == SQLITE_ROW) {
      throw load_error(step + ": foreign key violation: " + check.table + " row " +
                       std::to_string(rowid) + " has no row in " + check.parent);
    }
    if (status != SQLITE_DONE) database.fail(step);
  });
}

// The file name of a path, for the record: the target a staging file belongs to.
std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class sqlite_load final : public database_load {
 public:
  explicit sqlite_load(const load_settings& settings)
      : settings_(settings), path_(settings.target.substr(std::string_view("sqlite:").size())) {
    const bool creates = has_step(settings.steps, load_step::create);
    const bool fresh = creates && !settings.resume;
    if (creates && !settings.replace && file_exists(path_)) {
      throw load_error(path_ +
                       ": exists already; --replace replaces it once the new one is complete");
    }
    if (settings.resume && !file_exists(sqlite_staging_path(path_))) {
      throw load_error(path_ + ": nothing to resume: no staging file " +
                       sqlite_staging_path(path_));
    }
    // Making it, the load owns the staging file: a failure removes it.
    staging_.emplace(path_, fresh ? sqlite_staging::start::fresh : sqlite_staging::start::existing,
                     fresh);
    database_.emplace(staging_->path(), SQLITE_OPEN_READWRITE, path_);
    // Each step's transaction survives the process being killed (a rolled-back journal), not
    // the machine losing power: the staging file is rebuilt then.
    for (const char* pragma : {"PRAGMA synchronous = OFF", "PRAGMA locking_mode = EXCLUSIVE"}) {
      database_->execute(pragma, path_);
    }
    database_->execute(k_writer_cache, path_);
    // Rows go in unchecked; the keys step checks every foreign key once.
    database_->execute("PRAGMA foreign_keys = OFF", path_);
    database_->execute("BEGIN IMMEDIATE", path_);
    if (!fresh) check_record();
    // A resumed load does not own the staging file: whatever stops it, the next --resume goes
    // on from what the record holds then.
    if (settings.resume && has_step(settings.steps, load_step::rows)) resume_from_record();
  }

  ~sqlite_load() override {
    if (keep_staging_ && staging_) staging_->keep();
  }
  sqlite_load(const sqlite_load&) = delete;
  sqlite_load& operator=(const sqlite_load&) = delete;

  std::string description() const override { return "sqlite database " + path_; }

  void create_tables() override {
    if (settings_.resume) {
      finish_after(load_step::create);
      return;
    }
    // The tables declare their foreign keys, which the keys step checks.
    for (const std::string& statement :
         sql_statements(schema_of("sqlite", settings_.rules).tables)) {
      database_->execute(settings_.table_names.in_sql(
                             settings_.foreign_keys ? statement : without_foreign_keys(statement),
                             '"'),
                         "create " + word_after(statement, "CREATE TABLE"));
    }
    record_settings settings = record_settings_of(settings_.identity);
    settings.emplace_back("target", file_name_of(path_));
    for (const std::string& statement : record_create_sql(
             settings, "TEXT", [](const std::string& value) { return quoted(value, '\''); })) {
      database_->execute(statement, "create");
    }
    finish_after(load_step::create);
  }

  std::unique_ptr<table_sink> open_range(const table_entry& table, int first, int last,
                                         std::size_t /*lane*/) override {
    const std::string name(table.name);
    return open_sqlite_table_sink(*database_, writer_, name, settings_.table_names.of(name),
                                  record_part_sql({.table = name, .first = first, .last = last}),
                                  *settings_.format);
  }

  void commit_rows() override { finish_after(load_step::rows); }

  // The indexes of sqlite-keys.sql on the writer, then every foreign key checked: the writer
  // commits and closes, and the checks read the staging file on several connections at once
  // before it takes its place. Indexes an earlier keys step left go first.
  void build_keys() override {
    check_keys_step(query_rows(*database_, record_settings_query(), "keys"),
                    query_rows(*database_, record_parts_query(), "keys"));
    std::vector<std::string> indexes;
    for (std::string& statement : sql_statements(schema_of("sqlite", settings_.rules).keys)) {
      // The rest of the file is the load script's foreign-key check, one pass on one connection.
      if (statement.starts_with("CREATE UNIQUE INDEX") || statement.starts_with("CREATE INDEX")) {
        indexes.push_back(std::move(statement));
      }
    }
    if (settings_.progress != nullptr) settings_.progress->start_steps(indexes.size() + 1);
    for (const std::string& statement : indexes) {
      const std::string name = word_after(settings_.table_names.in_sql(statement, '\0'), "INDEX");
      if (settings_.progress != nullptr) settings_.progress->start_step(name);
      database_->execute("DROP INDEX IF EXISTS " + quoted_name(name), name);
      database_->execute(settings_.table_names.in_sql(statement, '"'), name);
      if (settings_.progress != nullptr) settings_.progress->finish_step(name);
    }
    const std::string step = k_foreign_keys_step;
    if (settings_.progress != nullptr) settings_.progress->start_step(step);
    const std::vector<foreign_key_check> checks = foreign_key_checks(*database_);
    database_->execute("COMMIT", path_);
    database_.reset();
    {
      std::vector<std::unique_ptr<sqlite_database>> readers;
      std::vector<const sqlite_database*> connections;
      while (connections.size() <
             std::min(checks.size(), static_cast<std::size_t>(settings_.jobs))) {
        readers.push_back(
            std::make_unique<sqlite_database>(staging_->path(), SQLITE_OPEN_READONLY, step));
        readers.back()->execute(k_reader_cache, step);
        connections.push_back(readers.back().get());
      }
      run_checks(checks, connections);
    }
    if (settings_.progress != nullptr) settings_.progress->finish_step(step);
    // The record goes with the staging area; the tables take the target's place.
    const sqlite_database writer(staging_->path(), SQLITE_OPEN_READWRITE, path_);
    writer.execute(std::string("DROP TABLE ") + k_record_settings_table + "; DROP TABLE " +
                       k_record_ranges_table,
                   "keys");
    staging_->put_in_place(settings_.replace);
  }

 private:
  // The steps after create: the staging file must be this target's, made with this run's
  // settings; a rows step's warehouses must not be in yet.
  void check_record() const {
    const std::string step = has_step(settings_.steps, load_step::rows) ? "rows" : "keys";
    const bool recorded = !query_rows(*database_,
                                      std::string("SELECT 1 FROM sqlite_schema WHERE name = '") +
                                          k_record_settings_table + "'",
                                      step)
                               .empty();
    if (!recorded) {
      throw load_error(staging_->path() + ": holds no load record: run --load-step create again");
    }
    const text_rows staged_rows = query_rows(*database_, record_settings_query(), step);
    const record_settings staged = settings_from_rows(staged_rows);
    const auto target = std::find_if(staged.begin(), staged.end(),
                                     [](const auto& setting) { return setting.first == "target"; });
    if (target == staged.end() || target->second != file_name_of(path_)) {
      throw load_error(staging_->path() + ": the staging file of another target, " +
                       (target == staged.end() ? "unknown" : target->second));
    }
    if (step == "rows") {
      check_rows_step(staged_rows, query_rows(*database_, record_parts_query(), step), settings_);
    }
  }

  // Takes out, in the writer's transaction, what the record does not hold of this run's
  // warehouses, then keeps the record's ranges, which the rows step skips.
  void resume_from_record() {
    const std::vector<committed_part> parts =
        parts_from_rows(query_rows(*database_, record_parts_query(), "resume"));
    for (const std::string& statement :
         resume_cleanup_sql(parts, settings_.first_warehouse, settings_.last_warehouse)) {
      database_->execute(settings_.table_names.in_sql(statement, '"'), "resume");
    }
    resumed_ =
        committed_rows(parts_from_rows(query_rows(*database_, record_parts_query(), "resume")));
  }

  // After the last step of this run but keys: commits what the step made.
  void finish_after(load_step step) {
    const auto last = static_cast<std::size_t>(step);
    for (std::size_t later = last + 1; later < settings_.steps.size(); ++later) {
      if (settings_.steps.test(later)) return;
    }
    database_->execute("COMMIT", path_);
    database_.reset();
    staging_->keep();
    staging_.reset();
  }

  const load_settings settings_;
  std::string path_;
  std::optional<sqlite_staging> staging_;
  std::optional<sqlite_database> database_;
  std::mutex writer_;  // one table's block at a time
};

}  // namespace

std::unique_ptr<database_load> open_sqlite_load(const load_settings& settings) {
  // Nothing reads SQLite's memory statistics, and keeping them takes a global lock on every
  // allocation of the writer. This works only before SQLite's first use in the process; later
  // it is refused, and the load is as correct, only slower.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return std::make_unique<sqlite_load>(settings);
}

}  // namespace tpccgen
