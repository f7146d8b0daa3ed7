#include "databases/mysql/load.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "databases/mysql/cluster.h"
#include "databases/mysql/cluster_lock.h"
#include "databases/mysql/keys.h"
#include "databases/mysql/load_data.h"
#include "databases/mysql/session.h"
#include "databases/mysql/write_sets.h"
#include "load/load_error.h"
#include "load/parallel_streams.h"
#include "load/schema_sql.h"
#include "load/server_load.h"
#include "load/sql_script.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

// Where --replace moves the old tables, for the instant before they are dropped.
constexpr const char* k_replaced_suffix = "_tpccgen_old";  // no longer than the staging suffix

// Loads into one database keep out of each other's way with the server's named locks (held
// by a session, gone with it): a run that creates the tables holds the database's lock alone
// for the whole run, and a run of the later steps one of its shared slots. Each takes its own
// lock and then checks for the other kind, so that of two starting at once at least one sees
// the other.
constexpr std::size_t k_shared_slots = 64;

// How long the statements a stopped load left running may take to end once killed: an ALTER
// TABLE rolls its copy of the table back first.
constexpr std::chrono::seconds k_statements_left_wait{600};

// How long a rows session waits on a row that another load's session holds.
constexpr std::chrono::seconds k_rows_lock_wait{10};

std::string load_lock_name(const std::string& database) { return "tpccgen:" + database; }

std::string shared_slot_name(const std::string& database, std::size_t slot) {
  return load_lock_name(database) + ":" + std::to_string(slot);
}

// Whether `session` took the named lock `name` within `seconds`.
bool took_lock(server_session& session, const std::string& name, int seconds,
               const std::string& step) {
  const auto taken = session.rows(
      "SELECT GET_LOCK(" + session.literal(name) + ", " + std::to_string(seconds) + ")", step);
  return !taken.empty() && taken.front()[0] == "1";
}

// The staging area is the database <db>_tpccgen_staging; the tables move into <db>.
class mysql_dialect final : public server_dialect {
 public:
  explicit mysql_dialect(const load_settings& settings)
      : settings_(settings),
        schema_(schema_of("mysql", settings.rules)),
        target_(parse_mysql_target(settings.target)),
        control_(connect_mysql(target_)),
        staging_(target_.database + std::string(k_mysql_staging_suffix)),
        quoted_target_(quoted_name(target_.database)),
        quoted_staging_(quoted_name(staging_)) {
    if (!database_exists(target_.database)) {
      throw load_error("connect: no database " + target_.database);
    }
    if (mysql_in_cluster(*control_)) {
      cluster_lock_ =
          std::make_unique<cluster_load_lock>(staging_, [this] { return connect_mysql(target_); });
      write_set_room_ = cluster_write_set_room(*control_);
    }
  }

  server_session& control() override { return *control_; }
  std::unique_ptr<server_session> connect() override { return connect_mysql(target_); }

  std::string description() const override { return "mysql database " + target_.database; }
  std::string target_name() const override { return target_.database; }
  std::string staging_name() const override { return staging_; }
  std::string staging_kind() const override { return "database"; }
  std::string lock_name() const override { return target_.database; }

  std::string lock_holder() const override {
    return cluster_lock_ ? cluster_lock_->holder() : std::string();
  }

  // The database's lock, alone; no shared slot may be held. A cluster's is in the staging
  // database, which it makes.
  bool lock_alone() override {
    if (cluster_lock_) {
      return cluster_lock_->take_alone(*control_, "CREATE DATABASE IF NOT EXISTS " +
                                                      quoted_staging_ + staging_options("create"));
    }
    const std::string name = load_lock_name(target_.database);
    if (!took_lock(*control_, name, 0, "create")) return false;
    std::string slots_free;
    for (std::size_t slot = 0; slot < k_shared_slots; ++slot) {
      slots_free += (slots_free.empty() ? "SELECT " : " AND ") + std::string("IS_FREE_LOCK(") +
                    control_->literal(shared_slot_name(target_.database, slot)) + ")";
    }
    const text_rows free = control_->rows(slots_free, "create");
    if (!free.empty() && free.front()[0] == "1") return true;
    control_->execute("DO RELEASE_LOCK(" + control_->literal(name) + ")", "create");
    return false;
  }

  // A shared slot of the database's lock; no run that creates the tables may hold the lock.
  bool lock_shared() override {
    if (cluster_lock_) return cluster_lock_->take_shared(*control_);
    std::string slot_name;
    for (std::size_t slot = 0; slot < k_shared_slots && slot_name.empty(); ++slot) {
      const std::string name = shared_slot_name(target_.database, slot);
      if (took_lock(*control_, name, 0, "connect")) slot_name = name;
    }
    if (slot_name.empty()) {
      throw load_error(target_.database + ": " + std::to_string(k_shared_slots) +
                       " loads into this database are running already");
    }
    const text_rows free = control_->rows(
        "SELECT IS_FREE_LOCK(" + control_->literal(load_lock_name(target_.database)) + ")",
        "connect");
    return !free.empty() && free.front()[0] == "1";
  }

  // A killed client's statements go on on the server until they end, and its ALTER TABLEs
  // then meet this run's on the same tables. They are the sessions of this user in the
  // staging database that run a statement: each is killed, then waited for.
  void end_statements_left() override {
    const std::string left =
        "SELECT id FROM information_schema.processlist WHERE db = " + control_->literal(staging_) +
        " AND id <> CONNECTION_ID() AND command <> 'Sleep'"
        " AND user = SUBSTRING_INDEX(CURRENT_USER(), '@', 1)";
    const std::vector<std::string> ids = first_fields(control_->rows(left, "connect"));
    if (ids.empty()) return;
    std::string id_list;
    for (const std::string& id : ids) {
      id_list += (id_list.empty() ? "" : ", ") + id;
      try {
        control_->execute("KILL " + id, "connect");
      } catch (const load_error&) {
        // It ended meanwhile.
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + k_statements_left_wait;
    const std::string still_running = left + " AND id IN (" + id_list + ")";
    while (!control_->rows(still_running, "connect").empty()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw load_error(staging_ + ": the statements that a stopped load left running (sessions " +
                         id_list + ") did not end within " +
                         std::to_string(k_statements_left_wait.count()) + " s of being killed");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The server's free connections (two kept free for others) and the user's
  // MAX_USER_CONNECTIONS.
  free_connections free_sessions() override {
    const text_rows limits = control_->rows(
        "SELECT @@max_connections, @@max_user_connections, (SELECT count(*) FROM"
        " information_schema.processlist WHERE user = SUBSTRING_INDEX(CURRENT_USER(), '@', 1))",
        "connect");
    const text_rows connected =
        control_->rows("SHOW GLOBAL STATUS LIKE 'Threads_connected'", "connect");
    if (limits.empty() || connected.empty() || connected.front().size() < 2) {
      throw load_error(
          "connect: the server did not tell its max_connections and Threads_connected");
    }
    const long server_most = std::stol(limits.front()[0]);
    const long server_free = server_most - std::stol(connected.front()[1]);
    free_connections room{
        .available = server_free - 2,
        .most = server_most - 2 - 1,
        .reason = "the server has " + std::to_string(std::max(0L, server_free)) +
                  " free (max_connections less those in use), 2 of them kept for others",
    };
    const long user_limit = std::stol(limits.front()[1]);
    const long user_in_use = std::stol(limits.front()[2]);
    if (user_limit > 0) room.most = std::min(room.most, user_limit - 1);
    if (user_limit > 0 && user_limit - user_in_use < room.available) {
      room.available = user_limit - user_in_use;
      room.reason = "the user's MAX_USER_CONNECTIONS is " + std::to_string(user_limit) + ", with " +
                    std::to_string(user_in_use) + " in use";
    }
    return room;
  }

  std::vector<std::string> existing_tables() override { return existing_tables("create"); }
  // A cluster's staging database holds the lock's table alone until a create step made it.
  bool staging_exists() override {
    if (!cluster_lock_) return database_exists(staging_);
    return !control_
                ->rows("SELECT 1 FROM information_schema.tables WHERE table_schema = " +
                           control_->literal(staging_) + " AND table_name <> '" +
                           cluster_load_lock::k_table + "' LIMIT 1",
                       "connect")
                .empty();
  }
  bool record_exists() override {
    return !control_
                ->rows("SELECT 1 FROM information_schema.tables WHERE table_schema = " +
                           control_->literal(staging_) + " AND table_name = '" +
                           k_record_settings_table + "'",
                       "connect")
                .empty();
  }
  text_rows record_rows(const std::string& query) override {
    control_->execute("USE " + quoted_staging_, "connect");
    return control_->rows(query, "connect");
  }

  // A staging database that no running load holds is one left by a load that was stopped (the
  // server went down, the client was killed): it goes, and so do the old tables of a replace
  // stopped once the new ones were in place.
  void create_staging(const std::vector<std::string>& record_sql) override {
    std::vector<std::string> creates = sql_statements(schema_.tables);
    std::transform(creates.begin(), creates.end(), creates.begin(),
                   [&](const std::string& sql) { return settings_.table_names.in_sql(sql, '\0'); });
    creates.insert(creates.end(), record_sql.begin(), record_sql.end());
    refuse_keyless_tables(*control_, creates);
    if (cluster_lock_) {
      cluster_lock_->empty_staging(*control_, staging_options("create"));
    } else {
      control_->execute("DROP DATABASE IF EXISTS " + quoted_staging_, "create");
      control_->execute("CREATE DATABASE " + quoted_staging_ + staging_options("create"), "create");
    }
    if (database_exists(target_.database + k_replaced_suffix)) {
      drop_database(quoted_name(target_.database + k_replaced_suffix), "create");
    }
    control_->execute("USE " + quoted_staging_, "create");
    for (const std::string& statement : record_sql) control_->execute(statement, "create");
    for (const std::string& statement : sql_statements(schema_.tables)) {
      control_->execute(settings_.table_names.in_sql(statement, '`'),
                        "create " + word_after(statement, "CREATE TABLE"));
    }
  }

  void drop_half_made_staging() override {
    control_->execute("DROP DATABASE IF EXISTS " + quoted_staging_, "create");
  }

  void drop_staging() override {
    control_->execute("DROP DATABASE IF EXISTS " + quoted_staging_, "cleanup");
  }

  // The cut sessions' lock goes with them; the database is dropped under the lock, so that a
  // load that started meanwhile keeps its own. A cluster's lock stays this process's until it
  // ends: the database is dropped while it still is.
  void drop_staging_after_signal(const std::vector<long>& /*sessions*/) override {
    const std::unique_ptr<server_session> cleanup = connect_mysql(target_);
    if (cluster_lock_ ? !cluster_lock_->held_alone(*cleanup)
                      : !took_lock(*cleanup, load_lock_name(target_.database), 10, "cleanup")) {
      return;
    }
    cleanup->execute("SET lock_wait_timeout = 10", "cleanup");
    cleanup->execute("DROP DATABASE IF EXISTS " + quoted_staging_, "cleanup");
  }

  // Each statement commits on its own: run again, they take out the same.
  void remove_rows(const std::vector<std::string>& statements) override {
    control_->execute("USE " + quoted_staging_, "resume");
    for (const std::string& statement : statements) {
      control_->execute(settings_.table_names.in_sql(statement, '`'), "resume");
    }
  }

  std::string record_text_type() const override { return "VARCHAR(64) CHARACTER SET ascii"; }

  // Each session streams in a transaction of its own, which the driver commits.
  // A rows session meets another's row only when two loads send the same warehouses at once
  // (the staging tables have their primary keys): each may then wait on the other's rows,
  // which its load commits only once its other sessions are done, so the wait is bounded and
  // one of them stops.
  void prepare_rows_session(server_session& session, const std::string& table) override {
    session.execute("USE " + quoted_staging_, table);
    session.execute("SET autocommit = 0, foreign_key_checks = 0", table);
    session.execute("SET SESSION innodb_lock_wait_timeout = " +
                        std::to_string(k_rows_lock_wait.count()),
                    table);
  }

  std::unique_ptr<row_stream> open_rows(server_session& session,
                                        const std::string& table) override {
    return mysql_load_stream(session, table, load_statement(table), write_set_room_);
  }

  // InnoDB builds a secondary index on one thread once the table's rows are in, and order_line's,
  // which its foreign keys into stock and item need, takes longest: its rows go first, on
  // their own, and the index is built while the other tables stream. The server's throughput
  // bounds the rows whatever the order; only a single server, as a cluster's ALTER holds the
  // others' commits.
  std::optional<std::size_t> leading_table() const override {
    if (!settings_.foreign_keys || cluster_lock_ != nullptr) return std::nullopt;
    return table_index(*find_table("order_line"));
  }
  std::size_t least_sessions(std::size_t table) const override {
    return tpccgen::least_sessions(write_set_room_, table, run_ranges_of());
  }
  void check_transactions(const std::array<std::size_t, k_table_count>& sessions) override {
    check_ranges_fit(write_set_room_, sessions, run_ranges_of());
  }

  bool keys_beside_rows() const override { return true; }

  key_plan plan_keys(std::size_t budget) override {
    mysql_keys keys = mysql_key_plan(schema_, settings_.rules, settings_.warehouses,
                                     settings_.foreign_keys, settings_.table_names, budget,
                                     cluster_lock_ == nullptr);
    check_table_ = std::move(keys.check_table);
    return std::move(keys.plan);
  }

  // Autocommit on, so that a statement ended as a deadlock is run again; the checks off, and
  // the checks' temporary table of its own.
  void prepare_key_session(server_session& session) override {
    session.execute("USE " + quoted_staging_, "keys");
    session.execute("SET autocommit = 1, foreign_key_checks = 0", "keys");
    mysql_retry_deadlocks(session);
    if (!check_table_.empty()) session.execute(check_table_, "keys");
  }

  // The foreign keys of the staging tables, then every index but their primary keys: all of
  // them were added by the key script (a foreign key's own index among them).
  void drop_keys_left(const key_plan&) override {
    control_->execute("USE " + quoted_staging_, "keys");
    const std::string staging = control_->literal(staging_);
    for (const std::vector<std::string>& key : control_->rows(
             "SELECT table_name, constraint_name FROM information_schema.table_constraints"
             " WHERE constraint_type = 'FOREIGN KEY' AND table_schema = " +
                 staging,
             "keys")) {
      control_->execute(
          "ALTER TABLE " + quoted_name(key[0]) + " DROP FOREIGN KEY " + quoted_name(key[1]),
          "keys");
    }
    for (const std::vector<std::string>& index :
         control_->rows("SELECT DISTINCT table_name, index_name FROM information_schema.statistics"
                        " WHERE index_name <> 'PRIMARY' AND table_schema = " +
                            staging,
                        "keys")) {
      control_->execute(
          "ALTER TABLE " + quoted_name(index[0]) + " DROP INDEX " + quoted_name(index[1]), "keys");
    }
  }

  // The one statement that puts the tables in place: under --replace, the same RENAME TABLE
  // moves the old tables out into a database of their own, dropped after, so that the
  // database never lacks them (a failure, a kill or a crash leaves either set in place). Not
  // into the staging database: a table's foreign keys keep their names when it moves, and
  // the new tables' keys have the same names.
  void move_into_place(const std::function<void()>& published) override {
    const std::string step = "move into " + target_.database;
    std::string renames;
    const auto rename = [&](const std::string& from, const std::string& to) {
      renames.append(renames.empty() ? "RENAME TABLE " : ", ").append(from).append(" TO ");
      renames.append(to);
    };
    const std::string quoted_replaced = quoted_name(target_.database + k_replaced_suffix);
    const std::vector<std::string> old_tables =
        settings_.replace ? existing_tables(step) : std::vector<std::string>();
    if (!old_tables.empty()) {
      refuse_references_to_old_tables(step);
      // One left by a load that was stopped here holds tables already replaced.
      drop_database(quoted_replaced, step);
      try {
        control_->execute("CREATE DATABASE " + quoted_replaced, step);
      } catch (const load_error& error) {
        throw load_error(std::string(error.what()) + " (--replace moves the old tables out " +
                         "through the database " + target_.database + k_replaced_suffix + ")");
      }
      for (const std::string& table : old_tables) {
        rename(quoted_target_ + "." + quoted_name(table),
               quoted_replaced + "." + quoted_name(table));
      }
    }
    for (const table_entry& table : k_tables) {
      const std::string name = settings_.table_names.identifier(table.name, '`');
      rename(quoted_staging_ + "." + name, quoted_target_ + "." + name);
    }
    control_->execute(renames, step);
    published();
    drop_database(quoted_staging_, step);
    if (!old_tables.empty()) drop_database(quoted_replaced, step);
  }

 private:
  run_ranges run_ranges_of() const {
    return {.range_warehouses = std::min(settings_.load_range,
                                         settings_.last_warehouse - settings_.first_warehouse + 1),
            .with_item = settings_.first_warehouse == 1,
            .rules = settings_.rules};
  }

  // The staging database takes the target's character set and collation, and so do the tables
  // that declare none (the benchmark population's), when they move there: the options of its
  // CREATE or ALTER DATABASE.
  std::string staging_options(const std::string& step) {
    const text_rows defaults = control_->rows(
        "SELECT default_character_set_name, default_collation_name FROM"
        " information_schema.schemata WHERE schema_name = " +
            control_->literal(target_.database),
        step);
    if (defaults.empty()) throw load_error(step + ": no database " + target_.database);
    return " CHARACTER SET " + control_->literal(defaults.front()[0]) + " COLLATE " +
           control_->literal(defaults.front()[1]);
  }

  // Drops a database if it exists, whatever foreign keys its tables have among them.
  void drop_database(const std::string& quoted, const std::string& step) {
    control_->execute("SET foreign_key_checks = 0", step);
    control_->execute("DROP DATABASE IF EXISTS " + quoted, step);
    control_->execute("SET foreign_key_checks = 1", step);
  }

  // A foreign key of another table into one of the old tables would be left pointing at a
  // table that is gone: the load fails, as it does where the server refuses the drop.
  void refuse_references_to_old_tables(const std::string& step) {
    const std::string names = settings_.table_names.as_sql_list();
    const text_rows references = control_->rows(
        "SELECT constraint_schema, table_name, constraint_name FROM"
        " information_schema.referential_constraints WHERE unique_constraint_schema = " +
            control_->literal(target_.database) + " AND referenced_table_name IN (" + names +
            ") AND NOT (constraint_schema = unique_constraint_schema AND table_name IN (" + names +
            ")) ORDER BY 1, 2, 3",
        step);
    if (references.empty()) return;
    std::string list;
    for (const std::vector<std::string>& key : references) {
      list += (list.empty() ? "" : ", ") + key[2] + " of " + key[0] + "." + key[1];
    }
    throw load_error(step + ": the old tables are referenced by foreign keys of other tables (" +
                     list + "); --replace cannot drop them while they are");
  }

  // The LOAD DATA of `table` (load_data.h), from its columns in the staging database. Read once
  // per table, from any thread.
  std::string load_statement(const std::string& table) {
    const std::lock_guard lock(control_mutex_);
    if (const auto known = load_statements_.find(table); known != load_statements_.end()) {
      return known->second;
    }
    const text_rows columns = control_->rows(
        "SELECT column_name, is_nullable FROM information_schema.columns WHERE table_schema = " +
            control_->literal(staging_) + " AND table_name = " +
            control_->literal(settings_.table_names.of(table)) + " ORDER BY ordinal_position",
        table);
    std::string statement = load_data_statement(
        table, settings_.table_names.identifier(table, '`'), columns, *settings_.format,
        [this](const std::string& text) { return control_->literal(text); });
    load_statements_.emplace(table, statement);
    return statement;
  }

  bool database_exists(const std::string& name) {
    return !control_
                ->rows("SELECT 1 FROM information_schema.schemata WHERE schema_name = " +
                           control_->literal(name),
                       "connect")
                .empty();
  }

  // Which of the nine tables exist in the target database.
  std::vector<std::string> existing_tables(const std::string& step) {
    return first_fields(
        control_->rows("SELECT table_name FROM information_schema.tables WHERE table_schema = " +
                           control_->literal(target_.database) + " AND table_name IN (" +
                           settings_.table_names.as_sql_list() + ") ORDER BY table_name",
                       step));
  }

  const load_settings settings_;
  const schema_scripts schema_;
  const mysql_target target_;
  const std::unique_ptr<server_session> control_;
  const std::string staging_;
  const std::string quoted_target_;
  const std::string quoted_staging_;
  std::mutex control_mutex_;  // control_ for the sinks' threads
  std::map<std::string, std::string> load_statements_;
  std::string check_table_;
  std::unique_ptr<cluster_load_lock> cluster_lock_;  // on a Galera cluster, for GET_LOCK's
  write_set_room write_set_room_;                    // a cluster's; no limit elsewhere
};

}  // namespace

std::unique_ptr<database_load> open_mysql_load(const load_settings& settings) {
  return open_server_load(settings, std::make_unique<mysql_dialect>(settings));
}

}  // namespace tpccgen
