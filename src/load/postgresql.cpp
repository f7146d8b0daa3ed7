#include "load/postgresql.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "load/key_scheduler.h"
#include "load/load_record.h"
#include "load/parallel_streams.h"
#include "load/pg_connection.h"
#include "load/schema_sql.h"
#include "load/shared_sessions.h"
#include "load/sql_script.h"
#include "load/target_passwords.h"
#include "process_exit.h"
#include "progress.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

// Ours, fixed, so that the steps of a sharded load run from several machines find it.
constexpr const char* k_staging_schema = "tpccgen_staging";
// The advisory lock every running load holds, shared by the steps that fill the staging schema
// and alone by the one that creates it.
constexpr const char* k_load_lock = "7316727316727301";

// The server's message for a failed result: the primary message, and its detail if any.
std::string result_message(const PGresult* result, PGconn* connection) {
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) return pg_one_line(PQerrorMessage(connection));
  std::string message = primary;
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
    message += " (" + pg_one_line(detail) + ")";
  }
  return message;
}

// Throws the failure of a statement or a COPY: resumable when the connection is gone, or going
// (SQLSTATE class 08, or 57P: the server shutting down, restarting, not yet accepting), or the
// server lacks a resource (class 53: the disk full, too many connections).
[[noreturn]] void throw_failure(const std::string& step, const PGresult* result,
                                PGconn* connection) {
  const std::string message = step + ": " + result_message(result, connection);
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view code = state != nullptr ? state : "";
  if (PQstatus(connection) == CONNECTION_BAD || code.starts_with("08") || code.starts_with("57P")) {
    throw resumable_load_error(message, true);
  }
  if (code.starts_with("53")) {
    throw resumable_load_error(message, false);
  }
  throw load_error(message);
}

struct result_deleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using result_ptr = std::unique_ptr<PGresult, result_deleter>;

// One connection. Used from one thread at a time, but break_off() from any.
class pg_session {
 public:
  explicit pg_session(const std::string& target) {
    connection_ = pg_connect(target);
    cancel_ = PQgetCancel(connection_);
    socket_ = PQsocket(connection_);
    // A load's statements run long and its sessions wait by design (a table's sessions stay
    // idle in their transaction until every table is in): timeouts meant for the server's
    // interactive clients are lifted, first thing, for these sessions only.
    execute(
        "SET statement_timeout = 0; SET lock_timeout = 0;"
        " SET idle_in_transaction_session_timeout = 0",
        "connect");
    execute("SET client_min_messages = warning", "connect");
  }
  ~pg_session() {
    if (cancel_ != nullptr) PQfreeCancel(cancel_);
    PQfinish(connection_);
  }
  pg_session(const pg_session&) = delete;
  pg_session& operator=(const pg_session&) = delete;

  PGconn* get() const { return connection_; }

  // Ends a transaction left open or failed; quietly, as the connection may be gone.
  void roll_back() const {
    if (PQtransactionStatus(connection_) == PQTRANS_INTRANS ||
        PQtransactionStatus(connection_) == PQTRANS_INERROR) {
      PQclear(PQexec(connection_, "ROLLBACK"));
    }
  }

  // Runs `sql`; throws load_error "<step>: <message>" unless it succeeds.
  result_ptr execute(const std::string& sql, const std::string& step) const {
    result_ptr result(PQexec(connection_, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
      throw_failure(step, result.get(), connection_);
    }
    return result;
  }

  // The first field of the first row of a query, empty when there is no row or it is null.
  std::string value(const std::string& sql, const std::string& step) const {
    const result_ptr result = execute(sql, step);
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0) != 0) return {};
    return PQgetvalue(result.get(), 0, 0);
  }

  // The load record's rows for the rows this session's transaction holds, one for each table
  // it streamed (several when tables share sessions), written with them.
  void record_on_commit(const committed_part& part) {
    record_parts_.push_back(record_part_sql(part));
  }

  // Commits the session's transaction, with its load record's rows.
  void commit(const std::string& step) {
    for (const std::string& part : record_parts_) execute(part, step);
    execute("COMMIT", step);
    record_parts_.clear();
  }

  // From any thread: stops the running statement and cuts the connection, so that the server
  // ends the session and rolls its transaction back at once.
  void break_off() const {
    if (cancel_ != nullptr) {
      std::array<char, 256> ignored{};
      PQcancel(cancel_, ignored.data(), static_cast<int>(ignored.size()));
    }
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  PGconn* connection_ = nullptr;
  PGcancel* cancel_ = nullptr;
  int socket_ = -1;
  std::vector<std::string> record_parts_;
};

// One session's COPY of part of a table's rows, inside the transaction the session is in.
// `table` names it in messages, `identifier` in SQL.
class pg_copy_stream final : public row_stream {
 public:
  pg_copy_stream(pg_session& session, std::string table, std::string identifier)
      : session_(session), table_(std::move(table)), identifier_(std::move(identifier)) {}

  void run(const std::string& header, block_queue& blocks) override {
    PGconn* connection = session_.get();
    session_.execute("COPY " + identifier_ + " FROM STDIN (FORMAT csv, HEADER MATCH)", table_);
    bool sent = put(connection, header.data(), header.size());
    while (sent) {
      std::optional<std::vector<char>> block = blocks.pop();
      if (!block) break;
      sent = put(connection, block->data(), block->size());
      blocks.recycle(std::move(*block));
    }
    // Ending the COPY with an error message makes the server throw its rows away.
    const bool aborted = sent && blocks.aborted();
    // A COPY that could not be ended reports why as its result.
    if (sent) PQputCopyEnd(connection, aborted ? "stopped" : nullptr);
    const result_ptr result(PQgetResult(connection));
    while (result_ptr rest{PQgetResult(connection)}) {
    }
    if (aborted) return;
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      throw_failure(table_, result.get(), connection);
    }
  }

 private:
  // Sends bytes of the COPY; false once the server ended it (its error then comes as the
  // COPY's result).
  static bool put(PGconn* connection, const char* data, std::size_t size) {
    PQconsumeInput(connection);
    while (size > 0) {
      const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
      if (PQputCopyData(connection, data, piece) != 1) return false;
      data += piece;
      size -= static_cast<std::size_t>(piece);
    }
    return true;
  }

  pg_session& session_;
  std::string table_;
  std::string identifier_;
};

// The megabytes a table's rows take per warehouse, as the generator writes them (the item
// table's are shared by all the run's warehouses).
double table_megabytes(std::string_view table, int warehouses) {
  using weight = std::pair<std::string_view, double>;
  constexpr std::array<weight, 8> k_weights = {{{"stock", 32.6},
                                                {"order_line", 22.1},
                                                {"customer", 6.8},
                                                {"history", 2.8},
                                                {"orders", 1.2},
                                                {"new_orders", 0.08},
                                                {"district", 0.001},
                                                {"warehouse", 0.0002}}};
  if (table == "item") return 7.1 / warehouses;
  const auto* entry = std::find_if(k_weights.begin(), k_weights.end(),
                                   [&](const weight& known) { return known.first == table; });
  return entry != k_weights.end() ? entry->second : 0;
}

// How many sessions a table's COPY gets out of `budget`: its share of a warehouse's bytes, at
// least one.
std::size_t copy_sessions(const std::string& table, std::size_t budget, int warehouses) {
  const double total = std::accumulate(std::begin(k_tables), std::end(k_tables), 0.0,
                                       [&](double sum, const table_entry& entry) {
                                         return sum + table_megabytes(entry.name, warehouses);
                                       });
  const double own = table_megabytes(table, warehouses);
  const auto share =
      static_cast<std::size_t>(std::lround(static_cast<double>(budget) * own / total));
  return std::max<std::size_t>(1, share);
}

std::size_t table_index(const std::string& name) {
  for (std::size_t i = 0; i < k_table_count; ++i) {
    if (k_tables[i].name == name) return i;
  }
  throw load_error("keys: no table " + name);
}

// A job's statement, and the settings ("name = value") the session runs it with.
struct key_statement {
  std::string sql;
  std::vector<std::string> settings;
};

// The settings for validating a foreign key into `referenced`: the plan that checks it
// fastest, as measured, where the planner's own choice is slower. The item ids of the rows
// come in no order, and a hash probe per row into the item table misses the cache, so they
// are sorted for a merge join; the stock table's keys outgrow the sort's memory from a few
// dozen warehouses on, when the planner sorts both tables to merge them, which takes longer
// than probing a hash table of them, even one spilled in batches.
std::vector<std::string> validation_settings(const std::string& referenced) {
  if (referenced == "item") return {"enable_hashjoin = off"};
  if (referenced == "stock") return {"enable_mergejoin = off", "enable_nestloop = off"};
  return {};
}

// The jobs of the keys step and their statements, index for index.
struct key_plan {
  std::vector<key_scheduler::job> jobs;
  std::vector<key_statement> statements;
};

// Each primary key and lookup index once its table's rows are in; each table's statistics then
// too, before the
// foreign keys are validated (the check is a join of the two tables, which the planner would
// plan blind without them); each foreign key added NOT VALID, which only enters the catalogue,
// once the rows of its table are in and the key it references is built, then validated, which
// reads the rows (none without `with_foreign_keys`). The locks are those the server takes for
// each statement. The statements and the jobs' names take the tables' names in `names`.
key_plan plan_keys(std::string_view keys_script, int warehouses, bool with_foreign_keys,
                   const table_name_map& names) {
  constexpr const char* k_parallel_index_build = "max_parallel_maintenance_workers = 6";
  using mode = key_scheduler::lock_mode;
  key_plan plan;
  std::array<std::size_t, k_table_count> primary_key{};
  std::array<std::size_t, k_table_count> statistics{};
  const auto add = [&](key_scheduler::job job, key_statement statement) {
    plan.jobs.push_back(std::move(job));
    plan.statements.push_back(std::move(statement));
    return plan.jobs.size() - 1;
  };
  std::vector<std::string> foreign_keys;
  for (const std::string& statement : sql_statements(keys_script)) {
    if (statement.starts_with("CREATE INDEX")) {
      // A lookup index: its lock lets the table's other indexes build beside it.
      const std::string table = word_after(statement, " ON ");
      const std::size_t t = table_index(table);
      add({.name = word_after(statement, "INDEX"),
           .after = {},
           .rows_of = {t},
           .locks = {{t, mode::share}},
           .cost = table_megabytes(table, warehouses)},
          {statement, {}});
      continue;
    }
    if (statement.find("PRIMARY KEY") == std::string::npos) {
      if (with_foreign_keys) foreign_keys.push_back(statement);
      continue;
    }
    const std::string table = word_after(statement, "ALTER TABLE");
    const std::size_t t = table_index(table);
    primary_key[t] =
        add({.name = word_after(statement, "CONSTRAINT"),
             .after = {},
             .rows_of = {t},
             .locks = {{t, mode::access_exclusive}},
             .cost = table_megabytes(table, warehouses)},
            // The order lines' key heads the longest chain of jobs on one table:
            // sorting it on more cores shortens it.
            {statement, table == "order_line" ? std::vector<std::string>{k_parallel_index_build}
                                              : std::vector<std::string>{}});
  }
  for (std::size_t t = 0; t < k_table_count; ++t) {
    const std::string table(k_tables[t].name);
    statistics[t] = add({.name = "analyze " + table,
                         .after = {},
                         .rows_of = {t},
                         .locks = {{t, mode::share_update_exclusive}},
                         .cost = 0.02 * table_megabytes(table, warehouses)},
                        {"ANALYZE " + table, {}});
  }
  for (const std::string& statement : foreign_keys) {
    const std::string name = word_after(statement, "CONSTRAINT");
    const std::string table = word_after(statement, "ALTER TABLE");
    const std::string referenced = word_after(statement, "REFERENCES");
    const std::size_t t = table_index(table);
    const std::size_t r = table_index(referenced);
    const std::size_t added =
        add({.name = name,
             .after = {primary_key[r]},
             .rows_of = {t},
             .locks = {{t, mode::share_row_exclusive}, {r, mode::share_row_exclusive}},
             .cost = 0},
            {statement + " NOT VALID", {}});
    std::string validate = "ALTER TABLE " + table;
    validate += " VALIDATE CONSTRAINT ";
    validate += name;
    add({.name = "validate " + name,
         .after = {added, statistics[t], statistics[r]},
         .rows_of = {},
         .locks = {{t, mode::share_update_exclusive}, {r, mode::row_share}},
         .cost = table_megabytes(table, warehouses) + table_megabytes(referenced, warehouses)},
        {validate, validation_settings(referenced)});
  }
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    plan.jobs[i].name = names.in_sql(plan.jobs[i].name, '\0');
    plan.statements[i].sql = names.in_sql(plan.statements[i].sql, '"');
  }
  return plan;
}

std::string quoted_identifier(PGconn* connection, const std::string& name) {
  char* quoted = PQescapeIdentifier(connection, name.data(), name.size());
  if (quoted == nullptr) throw load_error("connect: " + pg_one_line(PQerrorMessage(connection)));
  std::string text = quoted;
  PQfreemem(quoted);
  return text;
}

std::string table_list(const std::string& schema, const table_name_map& names) {
  std::string list;
  for (const table_entry& table : k_tables) {
    if (!list.empty()) list += ", ";
    list += schema + "." + names.identifier(table.name, '"');
  }
  return list;
}

class postgresql_load final : public database_load {
 public:
  explicit postgresql_load(const load_settings& settings)
      : database_load(settings), settings_(settings), control_(settings.target) {
    target_schema_ = control_.value("SELECT current_schema()", "connect");
    if (target_schema_.empty()) {
      throw load_error("connect: no schema to load into: the search_path names none that exists");
    }
    quoted_target_ = quoted_identifier(control_.get(), target_schema_);
    database_ = control_.value("SELECT current_database()", "connect");
    if (!has_step(settings.steps, load_step::create)) {
      if (control_.value("SELECT pg_try_advisory_lock_shared(" + std::string(k_load_lock) + ")",
                         "connect") != "t") {
        throw load_error(std::string(k_staging_schema) +
                         ": a load into this database is creating its tables");
      }
      require_staging(has_step(settings.steps, load_step::rows) ? "rows" : "keys");
      // Before any row is sent: a rows step whose settings differ from the create step's, or
      // whose warehouses are in already, is refused.
      if (has_step(settings.steps, load_step::rows)) {
        check_rows_step(record_rows(record_settings_query()), record_rows(record_parts_query()),
                        settings);
        if (settings.resume) resume_from_record();
      }
    }
    plan_ = plan_sessions(available_sessions(), static_cast<std::size_t>(settings.jobs),
                          [&](std::size_t table, std::size_t budget) {
                            return copy_sessions(std::string(k_tables[table].name), budget,
                                                 settings.warehouses);
                          });
    budget_ = plan_.budget;
    // Run whole, a failure anywhere drops the staging schema, so each table's rows may commit
    // as soon as they are in, and its keys be built while other tables still stream.
    if (settings.steps.all()) start_keys();
  }

  ~postgresql_load() override {
    set_signal_cleanup({});
    const bool drop_staging = created_staging_ && !published_ && !keep_staging_;
    if (keys_ && !published_) {
      // The running key jobs end at once, then their workers.
      const std::lock_guard lock(sessions_mutex_);
      for (const std::unique_ptr<pg_session>& session : sessions_) session->break_off();
    }
    keys_.reset();
    {
      const std::lock_guard lock(sessions_mutex_);
      sessions_.clear();
    }
    if (drop_staging) {
      control_.roll_back();
      try {
        control_.execute(std::string("DROP SCHEMA IF EXISTS ") + k_staging_schema + " CASCADE",
                         "cleanup");
      } catch (const std::exception&) {
        // The session is gone with the server; the schema is left for --replace to drop.
      }
    }
  }
  postgresql_load(const postgresql_load&) = delete;
  postgresql_load& operator=(const postgresql_load&) = delete;

  std::string description() const override {
    return "postgresql database " + database_ + ", schema " + target_schema_;
  }

  std::vector<table_set> table_rounds() const override { return plan_.rounds; }

  void create_tables() override {
    if (!settings_.replace) refuse_existing_tables();
    // A load starts here, so a staging schema that no running load holds is one left by a
    // load that was stopped (the server went down, the client was killed): it goes.
    if (control_.value("SELECT pg_try_advisory_lock(" + std::string(k_load_lock) + ")", "create") !=
        "t") {
      throw load_error(std::string(k_staging_schema) +
                       ": another load into this database is running");
    }
    const bool staged = staging_exists();
    if (settings_.resume) {
      resume_staging(staged);
      return;
    }
    control_.execute("BEGIN", "create");
    if (staged) {
      control_.execute(std::string("DROP SCHEMA ") + k_staging_schema + " CASCADE", "create");
    }
    control_.execute(std::string("CREATE SCHEMA ") + k_staging_schema, "create");
    control_.execute(std::string("SET LOCAL search_path = ") + k_staging_schema, "create");
    for (const std::string& statement :
         record_create_sql(record_settings_of(settings_.identity), "text",
                           [this](const std::string& value) { return literal(value); })) {
      control_.execute(statement, "create");
    }
    for (const std::string& statement : sql_statements(
             settings_.rules == "tpcc" ? k_schema_tpcc_postgresql : k_schema_postgresql)) {
      const std::string table = word_after(statement, "CREATE TABLE");
      const std::string identifier = settings_.table_names.identifier(table, '"');
      control_.execute(settings_.table_names.in_sql(statement, '"'), "create " + table);
      // Autovacuum would take the new rows' tables from under the keys step, and hold up the
      // move into place for a second each; the tables are analysed there anyway.
      control_.execute("ALTER TABLE " + identifier + " SET (autovacuum_enabled = false)",
                       "create " + table);
    }
    // Run whole, the load owns the staging schema and drops it on any failure or signal.
    if (has_step(settings_.steps, load_step::keys)) {
      created_staging_ = true;
      set_signal_cleanup([this] { drop_staging_on_signal(); });
    }
    control_.execute("COMMIT", "create");
  }

  std::unique_ptr<table_sink> open_range(const table_entry& entry, int first, int last) override {
    const std::string table(entry.name);
    const std::vector<pg_session*> sessions = table_sessions(entry);
    std::vector<std::unique_ptr<row_stream>> streams;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      sessions[i]->execute("BEGIN", table);
      sessions[i]->record_on_commit({.table = table,
                                     .first = first,
                                     .last = last,
                                     .part = static_cast<int>(i + 1),
                                     .parts = static_cast<int>(sessions.size())});
      streams.push_back(std::make_unique<pg_copy_stream>(
          *sessions[i], table, settings_.table_names.identifier(table, '"')));
    }
    return std::make_unique<range_sink>(
        *this, table_index(table), sessions,
        std::make_unique<parallel_streams>(table, std::move(streams)),
        last == (entry.per_warehouse ? settings_.last_warehouse : 0));
  }

  // Each range's rows were committed with its sink.
  void commit_rows() override {}

  void build_keys() override {
    check_keys_step(record_rows(record_settings_query()), record_rows(record_parts_query()));
    if (!keys_) {
      start_keys();
      drop_keys_left();
    }
    if (settings_.progress != nullptr) settings_.progress->start_steps(key_plan_.jobs.size() + 1);
    keys_->all_rows_done();
    if (keys_->workers() == 0) {
      for (pg_session* session : key_sessions(std::min<std::size_t>(budget_, k_table_count))) {
        add_key_worker(*session);
      }
    }
    keys_->wait();
    move_into_place();
  }

 private:
  // One range of a table's rows: once they are in, its sessions commit them with the record's
  // row for them. Run whole, the table's last range then sends its sessions on to build keys.
  class range_sink final : public table_sink {
   public:
    range_sink(postgresql_load& load, std::size_t table, std::vector<pg_session*> sessions,
               std::unique_ptr<parallel_streams> rows, bool last_range)
        : load_(load),
          table_(table),
          sessions_(std::move(sessions)),
          rows_(std::move(rows)),
          last_range_(last_range) {}

    void write(const char* data, std::size_t size) override {
      load_.rethrow_key_failure();  // a key that failed stops the rows too
      rows_->write(data, size);
    }
    void commit() override {
      rows_->commit();
      load_.rethrow_key_failure();
      const std::string name(k_tables[table_].name);
      for (pg_session* session : sessions_) session->commit(name);
      if (last_range_) load_.table_rows_in(table_, sessions_);
    }

   private:
    postgresql_load& load_;
    std::size_t table_;
    std::vector<pg_session*> sessions_;
    std::unique_ptr<parallel_streams> rows_;
    bool last_range_;
  };

  void rethrow_key_failure() const {
    if (!keys_) return;
    if (const std::exception_ptr failure = keys_->failure()) std::rethrow_exception(failure);
  }

  // A table's sessions, taken by its first range (ones an earlier round's table gave back, or
  // new ones) and used by the next ranges in turn.
  std::vector<pg_session*> table_sessions(const table_entry& entry) {
    const std::string table(entry.name);
    const std::size_t t = table_index(table);
    {
      const std::lock_guard lock(sessions_mutex_);
      if (!table_sessions_[t].empty()) return table_sessions_[t];
    }
    std::vector<pg_session*> sessions;
    for (std::size_t i = plan_.sessions[t]; i > 0; --i) {
      pg_session* session = idle_.take();
      if (session == nullptr) {
        session = &new_session();
        session->execute(std::string("SET search_path = ") + k_staging_schema, table);
        session->execute("SET synchronous_commit = off", table);
      }
      sessions.push_back(session);
    }
    const std::lock_guard lock(sessions_mutex_);
    table_sessions_[t] = sessions;
    return sessions;
  }

  // A table's last range is in: run whole, its sessions go on to the keys; else they are given
  // back for a later round's tables.
  void table_rows_in(std::size_t table, const std::vector<pg_session*>& sessions) {
    if (keys_) {
      rows_in(table, sessions);
    } else {
      idle_.give_back(sessions);
    }
  }

  // Keys an earlier keys step (or a stopped load run whole) left go first, so that they can be
  // built again; the foreign keys first: they depend on the primary keys they reference.
  void drop_keys_left() {
    for (std::size_t i = key_plan_.statements.size(); i-- > 0;) {
      const std::string& sql = key_plan_.statements[i].sql;
      if (sql.find("ADD CONSTRAINT") != std::string::npos || sql.starts_with("CREATE INDEX")) {
        drop_key(sql);
      }
    }
  }

  void start_keys() {
    key_plan_ = plan_keys(
        settings_.rules == "tpcc" ? k_schema_tpcc_postgresql_keys : k_schema_postgresql_keys,
        settings_.warehouses, settings_.foreign_keys, settings_.table_names);
    keys_ = std::make_unique<key_scheduler>(key_plan_.jobs, k_table_count, budget_);
  }

  // A table's rows are in and committed: its sessions build keys, as many as the budget allows.
  void rows_in(std::size_t table, const std::vector<pg_session*>& sessions) {
    keys_->rows_done(table);
    // Tables in rounds: a later round's rows stream through these; the keys wait for the end.
    if (plan_.rounds.size() > 1) {
      idle_.give_back(sessions);
      return;
    }
    for (pg_session* session : sessions) {
      prepare_for_keys(*session);
      if (!add_key_worker(*session)) break;
    }
  }

  bool add_key_worker(pg_session& session) {
    return keys_->add_worker([this, &session](std::size_t job) {
      const std::string& name = key_plan_.jobs[job].name;
      if (settings_.progress != nullptr) settings_.progress->start_step(name);
      const key_statement& statement = key_plan_.statements[job];
      for (const std::string& setting : statement.settings) {
        session.execute("SET " + setting, name);
      }
      session.execute(statement.sql, name);
      for (const std::string& setting : statement.settings) {
        session.execute("RESET " + setting.substr(0, setting.find(' ')), name);
      }
      if (settings_.progress != nullptr) settings_.progress->finish_step(name);
    });
  }

  static void prepare_for_keys(const pg_session& session) {
    session.execute(std::string("SET search_path = ") + k_staging_schema, "keys");
    // The index builds sort in it, and the foreign keys' checks join with it as work_mem.
    session.execute("SET maintenance_work_mem = '256MB'", "keys");
  }

  void drop_key(const std::string& statement) {
    if (statement.starts_with("CREATE INDEX")) {
      control_.execute(std::string("DROP INDEX IF EXISTS ") + k_staging_schema + "." +
                           word_after(statement, "INDEX"),
                       "keys");
      return;
    }
    control_.execute(std::string("ALTER TABLE ") + k_staging_schema + "." +
                         word_after(statement, "ALTER TABLE") + " DROP CONSTRAINT IF EXISTS " +
                         word_after(statement, "CONSTRAINT"),
                     "keys");
  }

  // The one short transaction that puts the tables in place.
  void move_into_place() {
    const std::string step = "move into " + target_schema_;
    if (settings_.progress != nullptr) settings_.progress->start_step(step);
    control_.execute("BEGIN", step);
    if (settings_.replace) {
      control_.execute("DROP TABLE IF EXISTS " + table_list(quoted_target_, settings_.table_names),
                       step);
    }
    for (const table_entry& table : k_tables) {
      const std::string staged =
          std::string(k_staging_schema) + "." + settings_.table_names.identifier(table.name, '"');
      control_.execute("ALTER TABLE " + staged + " RESET (autovacuum_enabled)", step);
      control_.execute("ALTER TABLE " + staged + " SET SCHEMA " + quoted_target_, step);
    }
    control_.execute(std::string("DROP TABLE ") + k_staging_schema + "." + k_record_settings_table +
                         ", " + k_staging_schema + "." + k_record_ranges_table,
                     step);
    control_.execute(std::string("DROP SCHEMA ") + k_staging_schema, step);
    control_.execute("COMMIT", step);
    published_ = true;
    if (settings_.progress != nullptr) settings_.progress->finish_step(step);
  }

  // Sessions for the keys: the ones the rows came through, then new ones.
  std::vector<pg_session*> key_sessions(std::size_t count) {
    std::vector<pg_session*> sessions;
    {
      const std::lock_guard lock(sessions_mutex_);
      for (const std::unique_ptr<pg_session>& session : sessions_) {
        if (sessions.size() < count) sessions.push_back(session.get());
      }
    }
    while (sessions.size() < count) sessions.push_back(&new_session());
    for (const pg_session* session : sessions) prepare_for_keys(*session);
    return sessions;
  }

  // The sessions the load may open beside this one: the fewest that the server (two kept
  // free for others), the database's and the role's connection limits leave. Below one, the
  // load fails here, before anything is created, unless it only creates the tables.
  std::size_t available_sessions() const {
    const result_ptr limits = control_.execute(
        "SELECT current_setting('max_connections')::int"
        " - current_setting('superuser_reserved_connections')::int"
        " - (SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'),"
        " (SELECT CASE WHEN r.rolsuper THEN -1 ELSE datconnlimit END FROM pg_database"
        "  WHERE datname = current_database()),"
        " (SELECT count(*) FROM pg_stat_activity"
        "  WHERE backend_type = 'client backend' AND datname = current_database()),"
        " CASE WHEN r.rolsuper THEN -1 ELSE r.rolconnlimit END,"
        " (SELECT count(*) FROM pg_stat_activity"
        "  WHERE backend_type = 'client backend' AND usename = current_user)"
        " FROM pg_roles AS r WHERE r.rolname = current_user",
        "connect");
    if (PQntuples(limits.get()) != 1)
      throw load_error("connect: the server did not tell its connections");
    const auto field = [&](int column) { return std::stol(PQgetvalue(limits.get(), 0, column)); };
    long available = field(0) - 2;
    std::string reason = "the server has " + std::to_string(std::max(0L, field(0))) +
                         " free (max_connections less those in use and those reserved for"
                         " superusers), 2 of them kept for others";
    const auto limit = [&](long allowed, long in_use, const std::string& whose) {
      if (allowed < 0 || allowed - in_use >= available) return;
      available = allowed - in_use;
      reason = whose + " CONNECTION LIMIT is " + std::to_string(allowed) + ", with " +
               std::to_string(in_use) + " in use";
    };
    limit(field(1), field(2), "the database's");
    limit(field(3), field(4), "the role's");
    return checked_available_sessions(available, reason, settings_.steps);
  }

  pg_session& new_session() {
    auto session = std::make_unique<pg_session>(settings_.target);
    const std::lock_guard lock(sessions_mutex_);
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }

  bool staging_exists() const {
    return !control_
                .value(std::string("SELECT 1 FROM pg_namespace WHERE nspname = '") +
                           k_staging_schema + "'",
                       "connect")
                .empty();
  }

  // A run with --resume and the create step goes on with the staging schema, under the lock a
  // create step takes, from what its record holds.
  void resume_staging(bool staged) {
    if (!staged) require_staging("create");
    check_rows_step(record_rows(record_settings_query()), record_rows(record_parts_query()),
                    settings_);
    if (has_step(settings_.steps, load_step::rows)) resume_from_record();
    if (keys_) drop_keys_left();
    if (has_step(settings_.steps, load_step::keys)) {
      created_staging_ = true;
      set_signal_cleanup([this] { drop_staging_on_signal(); });
    }
  }

  // Takes out what the record does not hold of this run's warehouses, then keeps the record's
  // ranges, which the rows step skips.
  void resume_from_record() {
    const std::vector<committed_part> parts = parts_from_rows(record_rows(record_parts_query()));
    control_.execute("BEGIN", "resume");
    control_.execute(std::string("SET LOCAL search_path = ") + k_staging_schema, "resume");
    for (const std::string& statement :
         resume_cleanup_sql(parts, settings_.first_warehouse, settings_.last_warehouse)) {
      control_.execute(settings_.table_names.in_sql(statement, '"'), "resume");
    }
    control_.execute("COMMIT", "resume");
    resumed_ = parts_from_rows(record_rows(record_parts_query()));
  }

  void require_staging(const std::string& step) const {
    if (!staging_exists()) {
      if (settings_.resume) {
        throw load_error(step + ": nothing to resume: no staging schema " + k_staging_schema +
                         " in database " + database_);
      }
      throw load_error(step + ": no staging schema " + k_staging_schema +
                       ": run --load-step create first");
    }
  }

  std::string literal(const std::string& value) const {
    char* quoted = PQescapeLiteral(control_.get(), value.data(), value.size());
    if (quoted == nullptr)
      throw load_error("create: " + pg_one_line(PQerrorMessage(control_.get())));
    std::string text = quoted;
    PQfreemem(quoted);
    return text;
  }

  // The rows of a query on the staging schema's record; a staging schema without one was not
  // made by a create step of this version.
  std::vector<std::vector<std::string>> record_rows(const std::string& query) const {
    if (control_
            .value(std::string("SELECT to_regclass('") + k_staging_schema + "." +
                       k_record_settings_table + "')",
                   "connect")
            .empty()) {
      throw load_error(std::string(k_staging_schema) +
                       ": the staging schema holds no load record: run --load-step create again");
    }
    const result_ptr result = control_.execute(
        std::string("SET search_path = ") + k_staging_schema + "; " + query, "connect");
    control_.execute("RESET search_path", "connect");
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      std::vector<std::string> fields;
      fields.reserve(static_cast<std::size_t>(PQnfields(result.get())));
      for (int field = 0; field < PQnfields(result.get()); ++field) {
        fields.emplace_back(PQgetvalue(result.get(), row, field));
      }
      rows.push_back(std::move(fields));
    }
    return rows;
  }

  void refuse_existing_tables() const {
    const std::string names = settings_.table_names.as_sql_list();
    const std::string existing = control_.value(
        "SELECT string_agg(relname, ', ' ORDER BY relname) FROM pg_class"
        " WHERE relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())"
        " AND relname IN (" +
            names + ")",
        "create");
    if (!existing.empty()) {
      throw load_error(target_schema_ + ": the tables exist already (" + existing +
                       "); --replace drops them once the new ones are loaded");
    }
  }

  void break_off_sessions() {
    const std::lock_guard lock(sessions_mutex_);
    for (const std::unique_ptr<pg_session>& session : sessions_) session->break_off();
    control_.break_off();
  }

  // On the signal thread: the sessions are cut so that their locks go, then a session of its
  // own drops the staging schema.
  void drop_staging_on_signal() {
    break_off_sessions();
    const pg_session cleanup(settings_.target);
    cleanup.execute("SET lock_timeout = '10s'", "cleanup");
    cleanup.execute(std::string("DROP SCHEMA IF EXISTS ") + k_staging_schema + " CASCADE",
                    "cleanup");
  }

  const load_settings settings_;
  pg_session control_;
  std::string target_schema_;
  std::string quoted_target_;
  std::string database_;
  session_plan plan_;
  std::size_t budget_ = 1;
  idle_sessions<pg_session> idle_;
  std::mutex sessions_mutex_;
  std::vector<std::unique_ptr<pg_session>> sessions_;
  std::array<std::vector<pg_session*>, k_table_count> table_sessions_;  // by k_tables
  key_plan key_plan_;
  // Set once the keys step's plan is made: from the start when the load runs whole.
  std::unique_ptr<key_scheduler> keys_;
  bool created_staging_ = false;
  bool published_ = false;
};

}  // namespace

std::string postgresql_target_without_password(const std::string& target) {
  // Left out from the text first: libpq may read a password with a '/' as a host and port.
  const std::string shown = without_passwords(target);
  PQconninfoOption* options = PQconninfoParse(shown.c_str(), nullptr);
  if (options == nullptr) {
    return shown.find("://") != std::string::npos ? shown : "(not shown: libpq cannot read it)";
  }
  std::string pairs;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr || std::string_view(option->keyword) == "password") continue;
    std::string value;
    for (const char* c = option->val; *c != '\0'; ++c) {
      if (*c == '\'' || *c == '\\') value += '\\';
      value += *c;
    }
    pairs += std::string(pairs.empty() ? "" : " ") + option->keyword + "='" + value + "'";
  }
  PQconninfoFree(options);
  return pairs;
}

std::unique_ptr<database_load> open_postgresql_load(const load_settings& settings) {
  // libpq's reasons for not reading a target quote the value, which may be the password.
  char* reason = nullptr;
  PQconninfoOption* options = PQconninfoParse(settings.target.c_str(), &reason);
  if (options == nullptr) {
    const std::string message = reason != nullptr ? pg_one_line(reason) : "out of memory";
    PQfreemem(reason);
    throw load_error("connect: libpq cannot read the target: " + without_quoted_values(message));
  }
  PQconninfoFree(options);
  return std::make_unique<postgresql_load>(settings);
}

}  // namespace tpccgen
