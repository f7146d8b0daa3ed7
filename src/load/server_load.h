// The direct load into a database server, its lifecycle written once for every server: refuse
// tables that exist, take the load lock, create the staging area with its load record, fit the
// sessions into the server's free connections, stream each table's ranges over its sessions
// and commit each with its record rows, build the keys as jobs of one key_scheduler, move the
// tables into place, and drop the staging area on a failure or a signal. What differs between
// servers is a server_dialect: its session type, the SQL of its staging area, lock and move, a
// row stream per session, and its keys as a plan of jobs.
//
// A server_session is used from one thread at a time, but break_off() from any. A dialect's
// members are called from the thread that drives the load, but for connect(), open_rows() and
// prepare_rows_session(), called from the threads that open the tables' sinks.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "load/database_load.h"
#include "load/key_scheduler.h"
#include "load/load_error.h"
#include "load/load_record.h"
#include "load/parallel_streams.h"
#include "load/shared_sessions.h"
#include "tables/registry.h"

namespace tpccgen {

// One connection to the server.
class server_session {
 public:
  virtual ~server_session() = default;
  server_session() = default;
  server_session(const server_session&) = delete;
  server_session& operator=(const server_session&) = delete;

  // Runs `sql`, dropping any result; throws load_error "<step>: <the server's message>"
  // (resumable_load_error when the server is lost or out of a resource) unless it succeeds.
  virtual void execute(const std::string& sql, const std::string& step) = 0;
  // The rows of a query, their fields as text ("" for null); throws as execute() does.
  virtual text_rows rows(const std::string& sql, const std::string& step) = 0;
  // `text` as a quoted string literal for this connection.
  virtual std::string literal(const std::string& text) = 0;
  // From any thread: stops the running statement and cuts the connection, so that the server
  // ends the session and rolls its transaction back at once.
  virtual void break_off() = 0;
  // The server's number for this session (its process), 0 when it tells none. From any thread.
  virtual long server_process() const { return 0; }

  // The first field of the first row of a query, empty when there is no row or it is null.
  std::string value(const std::string& sql, const std::string& step);
  // The load record's row for rows this session's transaction holds, one for each table range
  // it streamed, written with them at commit().
  void record_on_commit(const committed_part& part);
  // The statement that serialises the commits of record rows between loads (a lock on the
  // record's table), run before they are checked; none by default.
  void guard_record_with(std::string sql) { record_guard_ = std::move(sql); }
  // Commits the session's transaction, with its load record's rows; throws load_error, and
  // commits nothing, when another load committed any of their warehouses meanwhile.
  void commit(const std::string& step);

 private:
  std::vector<committed_part> record_parts_;
  std::string record_guard_;
};

// The first field of each row.
std::vector<std::string> first_fields(text_rows rows);

// A statement of the keys step as a job runs it on its session: `before`, the statement, then
// `after`. `sql_on` gives the statement in place of `sql` when the job starts, from what the
// session reads then (the bounds of a range the rows fill); an empty statement runs nothing.
struct key_statement {
  explicit key_statement(std::string statement = {}) : sql(std::move(statement)) {}

  std::string sql;
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::function<std::string(server_session&)> sql_on;
};

// The keys step: jobs for the key_scheduler and their statements, index for index; the
// jobs' and statements' table names are those the tables are loaded under.
struct key_plan {
  std::vector<key_scheduler::job> jobs;
  std::vector<key_statement> statements;
  std::size_t sessions = 1;  // the sessions a keys step run on its own opens for them
  // The relations the jobs' rows_of and locks count: the nine tables, and their partitions
  // when they have some (load/warehouse_partitions.h).
  std::size_t relations = k_table_count;

  std::size_t add(key_scheduler::job job, key_statement statement) {
    jobs.push_back(std::move(job));
    statements.push_back(std::move(statement));
    return jobs.size() - 1;
  }
};

// What one server does its own way. Every member that runs SQL runs it on control() unless
// it takes a session, and throws load_error as server_session::execute() does.
class server_dialect {
 public:
  virtual ~server_dialect() = default;

  // The session that steers the load: locks, staging area, record, move into place.
  virtual server_session& control() = 0;
  // A new session. Thread-safe.
  virtual std::unique_ptr<server_session> connect() = 0;

  // "<kind> database tpcc" and what else places the tables, for the console; no password.
  virtual std::string description() const = 0;
  // What the tables move into, for messages: the schema or the database.
  virtual std::string target_name() const = 0;
  // The staging area's name ("tpccgen_staging"), its kind ("schema"), and where it is looked
  // for, as a message on a missing one names it (" in database tpcc", or empty).
  virtual std::string staging_name() const = 0;
  virtual std::string staging_kind() const = 0;
  virtual std::string staging_where() const { return {}; }
  // The name that the messages of the load lock start with.
  virtual std::string lock_name() const = 0;
  // Who holds the lock that lock_alone() or lock_shared() found taken, when the server tells:
  // "pid 1234 on host db7, ...". Empty when it does not.
  virtual std::string lock_holder() const { return {}; }

  // The load lock, alone for a run that creates the tables: false when another load holds
  // it. Shared for a run of the later steps: false when a run creating the tables holds it.
  virtual bool lock_alone() = 0;
  virtual bool lock_shared() = 0;
  // Once the load lock is held: statements that the sessions of a stopped load still run in
  // the staging area (a killed client's ALTER TABLE goes on on the server) are ended, and
  // waited for, so that nothing this run does meets them.
  virtual void end_statements_left() {}
  // The sessions the load may open beside control(): the fewest that the server and the
  // database's or the user's limits leave now and with no other client, and which bounds them.
  virtual free_connections free_sessions() = 0;

  // Which of the nine tables (their loaded names) exist where the tables go, in name order.
  virtual std::vector<std::string> existing_tables() = 0;
  virtual bool staging_exists() = 0;
  // Whether the staging area holds a load record, and the rows of `query` on it.
  virtual bool record_exists() = 0;
  virtual text_rows record_rows(const std::string& query) = 0;
  // A new staging area with the load record's tables (`record_sql`) and the nine empty tables,
  // in place of one a stopped load left.
  virtual void create_staging(const std::vector<std::string>& record_sql) = 0;
  // After create_staging() failed in a run that does not own the staging area: what it made
  // goes.
  virtual void drop_half_made_staging() {}
  // Drops the staging area, if there is one; on control(), which may be in a failed state.
  virtual void drop_staging() = 0;
  // On the signal thread, with every session cut: drops the staging area on a session of its
  // own. `sessions`: the cut sessions' server_process(), whose server side may still wait on a
  // lock, unaware that its client is gone.
  virtual void drop_staging_after_signal(const std::vector<long>& sessions) = 0;
  // Runs the statements that take out rows before a resumed rows step (generator's names).
  virtual void remove_rows(const std::vector<std::string>& statements) = 0;
  // The type of the load record's text columns.
  virtual std::string record_text_type() const = 0;

  // The k_tables index of a table whose rows stream on their own before the others' when the
  // keys are built beside the rows, for a table whose keys take long after its rows are in;
  // nullopt for none.
  virtual std::optional<std::size_t> leading_table() const { return std::nullopt; }
  // The sessions the table of k_tables index `table` streams over at least, so that each of
  // its transactions fits what the server takes in one.
  virtual std::size_t least_sessions(std::size_t /*table*/) const { return 1; }
  // Before any row is sent: throws load_error "<table>: ..." when a table's ranges do not fit
  // the transactions of its `sessions` (by k_tables index) in what the server takes in one.
  virtual void check_transactions(const std::array<std::size_t, k_table_count>& /*sessions*/) {}

  // A new session's setup to stream rows into the staging tables.
  virtual void prepare_rows_session(server_session& session, const std::string& table) = 0;
  // A row stream of `table`'s range on `session` (one connect() gave), its transaction begun.
  virtual std::unique_ptr<row_stream> open_rows(server_session& session,
                                                const std::string& table) = 0;

  // The partitions of the tables keyed by warehouse (load/warehouse_partitions.h), once the
  // load knows them: from the settings, or on a later step from the record; called before any
  // other member makes or reads a table. A dialect that partitions nothing is given 0 only.
  virtual void use_partitions(int partitions) {
    if (partitions != 0) throw load_error("create: this database takes no --partitions");
  }
  // As open_rows(), into partition `partition` (from 1) of `table`. `alone`: the stream holds
  // all of the partition's rows (its one range, on one session), so that rows already in it
  // are none that the load record holds.
  virtual std::unique_ptr<row_stream> open_partition_rows(server_session& session,
                                                          const std::string& table,
                                                          int partition, bool alone) {
    (void)partition;
    (void)alone;
    return open_rows(session, table);
  }

  // Whether a load run whole builds a table's keys as soon as its rows are in, while other
  // tables stream; else the keys wait for every table's rows.
  virtual bool keys_beside_rows() const = 0;
  // The keys step's jobs for a budget of `budget` sessions.
  virtual key_plan plan_keys(std::size_t budget) = 0;
  // A session's setup to run key jobs.
  virtual void prepare_key_session(server_session& session) = 0;
  // Keys an earlier keys step left go, so that the plan's jobs can build them again.
  virtual void drop_keys_left(const key_plan& plan) = 0;
  // The tables into place, the old ones dropped under --replace; calls `published` once the
  // tables are in place, before any cleanup that may still fail.
  virtual void move_into_place(const std::function<void()>& published) = 0;
};

// The load of `settings` through `dialect`, its checks done: locks, the staging area and its
// record as the steps asked for need them, and the sessions planned. Throws load_error.
std::unique_ptr<database_load> open_server_load(const load_settings& settings,
                                                std::unique_ptr<server_dialect> dialect);

}  // namespace tpccgen
