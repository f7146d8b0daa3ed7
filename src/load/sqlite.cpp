#include "load/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/load_record.h"
#include "load/parallel_steps.h"
#include "load/parallel_streams.h"
#include "load/schema_sql.h"
#include "load/sql_script.h"
#include "load/sqlite_staging.h"
#include "progress.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

// Column `column` of the row as text; empty for a NULL.
std::string column_text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

bool file_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// `text` between two `quote`s, any quote in it doubled: a name with '"', a string with '\''.
std::string quoted(std::string_view text, char quote) {
  std::string result(1, quote);
  for (const char c : text) {
    result += c;
    if (c == quote) result += c;
  }
  return result + quote;
}

std::string quoted_name(std::string_view name) { return quoted(name, '"'); }

// One connection's statements, thrown as "<step>: <SQLite's message>". Used by one thread at a
// time, which the load sees to (the writer's lock, a checking connection per thread), so the
// connection takes no lock of its own.
class sqlite_database {
 public:
  sqlite_database(const std::string& path, int flags, const std::string& name) {
    if (sqlite3_open_v2(path.c_str(), &handle_, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      const std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
      sqlite3_close(handle_);
      throw load_error(name + ": " + message);
    }
    sqlite3_extended_result_codes(handle_, 1);
  }
  ~sqlite_database() { sqlite3_close(handle_); }
  sqlite_database(const sqlite_database&) = delete;
  sqlite_database& operator=(const sqlite_database&) = delete;

  sqlite3* get() const { return handle_; }

  // Throws SQLite's last error: resumable when the disk is full.
  [[noreturn]] void fail(const std::string& step) const {
    const std::string message = step + ": " + sqlite3_errmsg(handle_);
    if ((sqlite3_errcode(handle_) & 0xff) == SQLITE_FULL) throw resumable_load_error(message, false);
    throw load_error(message);
  }

  void execute(const std::string& sql, const std::string& step) const {
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(step);
  }

  // Calls `take` with each row of the query's result.
  void for_each_row(const std::string& sql, const std::string& step,
                    const std::function<void(sqlite3_stmt*)>& take) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      fail(step);
    }
    int status = SQLITE_ROW;
    try {
      while ((status = sqlite3_step(statement)) == SQLITE_ROW) take(statement);
    } catch (...) {
      sqlite3_finalize(statement);
      throw;
    }
    sqlite3_finalize(statement);
    if (status != SQLITE_DONE) fail(step);
  }

 private:
  sqlite3* handle_ = nullptr;
};

// One range of a table's rows: each CSV block parsed into values on the generator's threads
// (encode, any thread, several at once), then inserted in order through one prepared statement
// under the writer's lock (write_encoded). Committed with the load record's row for it, which
// commits what the other tables' sinks inserted meanwhile too: a resumed load takes out the
// rows of ranges the record does not hold.
class sqlite_table_sink final : public table_sink {
 public:
  // `table` names the table in messages, `name` in the database.
  sqlite_table_sink(const sqlite_database& database, std::mutex& writer, std::string table,
                    const std::string& name, std::string record_part)
      : database_(database),
        writer_(writer),
        table_(std::move(table)),
        record_part_(std::move(record_part)) {
    const std::lock_guard lock(writer_);
    sqlite3_stmt* columns = nullptr;
    const std::string query = "SELECT name, type FROM pragma_table_info(" + quoted(name, '\'') + ")";
    if (sqlite3_prepare_v2(database_.get(), query.c_str(), -1, &columns, nullptr) != SQLITE_OK) {
      database_.fail(table_);
    }
    std::string placeholders;
    while (sqlite3_step(columns) == SQLITE_ROW) {
      if (!header_.empty()) header_ += ',';
      header_ += reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
      integer_columns_.push_back(std::string_view(reinterpret_cast<const char*>(
                                     sqlite3_column_text(columns, 1))) == "INTEGER");
      placeholders += placeholders.empty() ? "?" : ",?";
    }
    sqlite3_finalize(columns);
    if (integer_columns_.empty()) {
      throw load_error(table_ + ": no such table: run --load-step create first");
    }
    const std::string insert = "INSERT INTO " + quoted_name(name) + " VALUES (" + placeholders + ")";
    if (sqlite3_prepare_v3(database_.get(), insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_,
                           nullptr) != SQLITE_OK) {
      database_.fail(table_);
    }
  }
  ~sqlite_table_sink() override { sqlite3_finalize(insert_); }
  sqlite_table_sink(const sqlite_table_sink&) = delete;
  sqlite_table_sink& operator=(const sqlite_table_sink&) = delete;

  // The header line; it must name the table's columns in order.
  void write(const char* data, std::size_t size) override {
    std::string_view text(data, size);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text != header_) {
      throw load_error(table_ + ": the columns are " + header_ + ", the rows' are " +
                       std::string(text));
    }
  }

  // The rows are parsed into bound values on the generator's threads, so that the one writer
  // only binds and steps.
  bool encodes() const override { return true; }

  // Each field as a kind byte and its value: the kind alone for a NULL (an empty field, as COPY
  // reads it), 8 bytes for a whole number in an INTEGER column, else a 4-byte length and the text,
  // which the STRICT table refuses for an INTEGER column. A row with the wrong number of fields
  // is a k_bad_row byte and its field count, reported in order by write_encoded().
  std::size_t encode(const char* data, std::size_t size, std::vector<char>& out) const override {
    const std::size_t columns = integer_columns_.size();
    std::size_t used = 0;
    std::string_view text(data, size);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view row = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // At most a kind and 8 bytes per field, or a kind, a length and the field's own bytes.
      const std::size_t most = used + row.size() + 9 * (columns + 1);
      if (out.size() < most) out.resize(std::max(most, 2 * out.size()));
      const std::size_t row_start = used;
      std::size_t column = 0;
      for (std::size_t start = 0;; ++column) {
        const std::size_t comma = row.find(',', start);
        const std::string_view field =
            row.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (column < columns) {
          used =
              static_cast<std::size_t>(encode_field(column, field, out.data() + used) - out.data());
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      if (column + 1 != columns) {
        used = row_start;
        out[used++] = k_bad_row;
        used = static_cast<std::size_t>(
            put(out.data() + used, static_cast<std::uint32_t>(column + 1)) - out.data());
      }
    }
    return used;
  }

  void write_encoded(const char* data, std::size_t size) override {
    const std::lock_guard lock(writer_);
    const char* const end = data + size;
    while (data != end) data = insert_row(data);
  }

  void commit() override {
    const std::lock_guard lock(writer_);
    database_.execute(record_part_, table_);
    database_.execute("COMMIT", table_);
    database_.execute("BEGIN IMMEDIATE", table_);
  }

 private:
  enum field_kind : char { k_null, k_integer, k_text, k_bad_row };

  template <typename value>
  static char* put(char* at, value number) {
    std::memcpy(at, &number, sizeof number);
    return at + sizeof number;
  }
  template <typename value>
  static const char* take(const char* at, value& number) {
    std::memcpy(&number, at, sizeof number);
    return at + sizeof number;
  }

  char* encode_field(std::size_t column, std::string_view field, char* at) const {
    if (field.empty()) {
      *at++ = k_null;
      return at;
    }
    if (integer_columns_[column]) {
      std::int64_t number = 0;
      const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
      if (error == std::errc() && end == field.data() + field.size()) {
        *at++ = k_integer;
        return put(at, number);
      }
    }
    *at++ = k_text;
    at = put(at, static_cast<std::uint32_t>(field.size()));
    std::memcpy(at, field.data(), field.size());
    return at + field.size();
  }

  // Binds one encoded row and inserts it; returns where the next row starts.
  const char* insert_row(const char* at) {
    ++rows_;
    const int columns = static_cast<int>(integer_columns_.size());
    if (*at == k_bad_row) {
      std::uint32_t fields = 0;
      take(at + 1, fields);
      throw load_error(table_ + ": row " + std::to_string(rows_) + " has " +
                       std::to_string(fields) + " fields, expected " + std::to_string(columns));
    }
    for (int column = 1; column <= columns; ++column) {
      const char kind = *at++;
      int bound = SQLITE_OK;
      if (kind == k_null) {
        bound = sqlite3_bind_null(insert_, column);
      } else if (kind == k_integer) {
        std::int64_t number = 0;
        at = take(at, number);
        bound = sqlite3_bind_int64(insert_, column, number);
      } else {
        std::uint32_t length = 0;
        at = take(at, length);
        bound = sqlite3_bind_text(insert_, column, at, static_cast<int>(length), SQLITE_STATIC);
        at += length;
      }
      if (bound != SQLITE_OK) database_.fail(table_);
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) database_.fail(table_);
    sqlite3_reset(insert_);
    return at;
  }

  const sqlite_database& database_;
  std::mutex& writer_;
  std::string table_;
  std::string record_part_;
  std::string header_;
  std::vector<bool> integer_columns_;
  sqlite3_stmt* insert_ = nullptr;
  std::uint64_t rows_ = 0;  // inserted so far, for the message about a bad row
};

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

// The rows of a query, as text.
text_rows query_rows(const sqlite_database& database, const std::string& sql,
                     const std::string& step) {
  text_rows rows;
  database.for_each_row(sql, step, [&](sqlite3_stmt* row) {
    std::vector<std::string>& fields = rows.emplace_back();
    for (int column = 0; column < sqlite3_column_count(row); ++column) {
      fields.push_back(column_text(row, column));
    }
  });
  return rows;
}

class sqlite_load final : public database_load {
 public:
  explicit sqlite_load(const load_settings& settings)
      : database_load(settings),
        settings_(settings),
        path_(settings.target.substr(std::string_view("sqlite:").size())) {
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
    if (settings.resume && has_step(settings.steps, load_step::rows)) resume_from_record();
    if (settings.resume && settings.steps.all()) staging_->own();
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
         sql_statements(settings_.rules == "tpcc" ? k_schema_tpcc_sqlite : k_schema_sqlite)) {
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

  std::unique_ptr<table_sink> open_range(const table_entry& table, int first, int last) override {
    const std::string name(table.name);
    return std::make_unique<sqlite_table_sink>(
        *database_, writer_, name, settings_.table_names.of(name),
        record_part_sql({.table = name, .first = first, .last = last}));
  }

  void commit_rows() override { finish_after(load_step::rows); }

  // The indexes of sqlite-keys.sql on the writer, then every foreign key checked: the writer
  // commits and closes, and the checks read the staging file on several connections at once
  // before it takes its place. Indexes an earlier keys step left go first.
  void build_keys() override {
    check_keys_step(query_rows(*database_, record_settings_query(), "keys"),
                    query_rows(*database_, record_parts_query(), "keys"));
    std::vector<std::string> indexes;
    for (std::string& statement : sql_statements(
             settings_.rules == "tpcc" ? k_schema_tpcc_sqlite_keys : k_schema_sqlite_keys)) {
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
    resumed_ = parts_from_rows(query_rows(*database_, record_parts_query(), "resume"));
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
