#include "databases/postgresql/load.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "databases/postgresql/connection.h"
#include "databases/postgresql/keys.h"
#include "databases/postgresql/partitions.h"
#include "databases/postgresql/session.h"
#include "databases/target_passwords.h"
#include "load/load_error.h"
#include "load/parallel_streams.h"
#include "load/schema_sql.h"
#include "load/server_load.h"
#include "load/sql_script.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

// PostgreSQL keeps the names that start with "pg_" for its system catalogs.
void refuse_catalog_names(const table_name_map& names) {
  for (const table_entry& table : k_tables) {
    const std::string& name = names.of(table.name);
    if (name.starts_with("pg_")) {
      throw load_error("--table-name " + std::string(table.name) + "=" + name +
                       ": names that start with pg_ are PostgreSQL's, for its system catalogs");
    }
  }
}

// Ours, fixed, so that the steps of a sharded load run from several machines find it.
constexpr const char* k_staging_schema = "tpccgen_staging";
// The staging schema first, then the system catalogs, then the session's temporary tables:
// named last, the catalogs cannot take the place of a staging table that has a catalog's name.
constexpr const char* k_staging_search_path = "tpccgen_staging, pg_catalog, pg_temp";
// The advisory lock every running load holds, shared by the steps that fill the staging schema
// and alone by the one that creates it.
constexpr const char* k_load_lock = "7316727316727301";

// The staging area is the schema tpccgen_staging; the tables move into the connection's
// current schema.
class postgresql_dialect final : public server_dialect {
 public:
  explicit postgresql_dialect(const load_settings& settings)
      : settings_(settings),
        schema_(schema_of("postgresql", settings.rules)),
        control_(connect_postgresql(settings.target)) {
    refuse_catalog_names(settings.table_names);
    target_schema_ = control_->value("SELECT current_schema()", "connect");
    if (target_schema_.empty()) {
      throw load_error("connect: no schema to load into: the search_path names none that exists");
    }
    quoted_target_ = postgresql_identifier(*control_, target_schema_);
    database_ = control_->value("SELECT current_database()", "connect");
  }

  server_session& control() override { return *control_; }
  std::unique_ptr<server_session> connect() override {
    return connect_postgresql(settings_.target);
  }

  std::string description() const override {
    return "postgresql database " + database_ + ", schema " + target_schema_;
  }
  std::string target_name() const override { return target_schema_; }
  std::string staging_name() const override { return k_staging_schema; }
  std::string staging_kind() const override { return "schema"; }
  std::string staging_where() const override { return " in database " + database_; }
  std::string lock_name() const override { return k_staging_schema; }

  bool lock_alone() override {
    return control_->value("SELECT pg_try_advisory_lock(" + std::string(k_load_lock) + ")",
                           "create") == "t";
  }
  bool lock_shared() override {
    return control_->value("SELECT pg_try_advisory_lock_shared(" + std::string(k_load_lock) + ")",
                           "connect") == "t";
  }

  // The server's free connections (two kept free for others), and the database's and the
  // role's connection limits.
  free_connections free_sessions() override {
    const text_rows limits = control_->rows(
        "SELECT current_setting('max_connections')::int"
        " - current_setting('superuser_reserved_connections')::int,"
        " (SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'),"
        " (SELECT CASE WHEN r.rolsuper THEN -1 ELSE datconnlimit END FROM pg_database"
        "  WHERE datname = current_database()),"
        " (SELECT count(*) FROM pg_stat_activity"
        "  WHERE backend_type = 'client backend' AND datname = current_database()),"
        " CASE WHEN r.rolsuper THEN -1 ELSE r.rolconnlimit END,"
        " (SELECT count(*) FROM pg_stat_activity"
        "  WHERE backend_type = 'client backend' AND usename = current_user)"
        " FROM pg_roles AS r WHERE r.rolname = current_user",
        "connect");
    if (limits.size() != 1 || limits.front().size() != 6) {
      throw load_error("connect: the server did not tell its connections");
    }
    const auto field = [&](std::size_t column) { return std::stol(limits.front()[column]); };
    const long server_free = field(0) - field(1);
    free_connections room{
        .available = server_free - 2,
        .most = field(0) - 2 - 1,
        .reason = "the server has " + std::to_string(std::max(0L, server_free)) +
                  " free (max_connections less those in use and those reserved for"
                  " superusers), 2 of them kept for others",
    };
    const auto limit = [&](long allowed, long in_use, const std::string& whose) {
      if (allowed < 0) return;
      room.most = std::min(room.most, allowed - 1);
      if (allowed - in_use >= room.available) return;
      room.available = allowed - in_use;
      room.reason = whose + " CONNECTION LIMIT is " + std::to_string(allowed) + ", with " +
                    std::to_string(in_use) + " in use";
    };
    limit(field(2), field(3), "the database's");
    limit(field(4), field(5), "the role's");
    return room;
  }

  std::vector<std::string> existing_tables() override {
    return first_fields(control_->rows(
        "SELECT relname FROM pg_class"
        " WHERE relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())"
        " AND relname IN (" +
            settings_.table_names.as_sql_list() + partition_names() + ") ORDER BY relname",
        "create"));
  }

  bool staging_exists() override {
    return !control_
                ->value(std::string("SELECT 1 FROM pg_namespace WHERE nspname = '") +
                            k_staging_schema + "'",
                        "connect")
                .empty();
  }
  bool record_exists() override {
    return !control_
                ->value(std::string("SELECT to_regclass('") + k_staging_schema + "." +
                            k_record_settings_table + "')",
                        "connect")
                .empty();
  }
  text_rows record_rows(const std::string& query) override {
    text_rows rows = control_->rows(
        std::string("SET search_path = ") + k_staging_search_path + "; " + query, "connect");
    control_->execute("RESET search_path", "connect");
    return rows;
  }

  // In one transaction: a failure leaves the database as it was.
  void create_staging(const std::vector<std::string>& record_sql) override {
    const bool staged = staging_exists();
    control_->execute("BEGIN", "create");
    if (staged) {
      control_->execute(std::string("DROP SCHEMA ") + k_staging_schema + " CASCADE", "create");
    }
    control_->execute(std::string("CREATE SCHEMA ") + k_staging_schema, "create");
    control_->execute(std::string("SET LOCAL search_path = ") + k_staging_search_path, "create");
    for (const std::string& statement : record_sql) control_->execute(statement, "create");
    for (const std::string& create_table : sql_statements(schema_.tables)) {
      const std::string table = word_after(create_table, "CREATE TABLE");
      const std::vector<std::string> statements =
          partitions_ > 0
              ? partitioned_create_sql(create_table, settings_.identity.warehouses, partitions_)
              : std::vector<std::string>{create_table};
      for (const std::string& statement : statements) {
        control_->execute(settings_.table_names.in_sql(statement, '"'), "create " + table);
      }
      // Autovacuum would take the new rows' tables from under the keys step, and hold up the
      // move into place for a second each; the tables are analysed there anyway.
      for (const std::string& relation : row_relations(table, partitions_)) {
        control_->execute("ALTER TABLE " + settings_.table_names.in_sql(relation, '"') +
                              " SET (autovacuum_enabled = false)",
                          "create " + table);
      }
    }
    control_->execute("COMMIT", "create");
  }

  void drop_staging() override {
    postgresql_roll_back(*control_);
    control_->execute(std::string("DROP SCHEMA IF EXISTS ") + k_staging_schema + " CASCADE",
                      "cleanup");
  }

  // The cut sessions' backends may still be committing the staging schema (a commit that
  // waits for a standby is not yet seen by others) or waiting on a lock that the drop needs,
  // which would make it a deadlock's victim: they are ended, and waited for, first. The drop's
  // own commit does not wait for a synchronous standby, which may be why the run was stopped:
  // it drops what no one needs, and a standby that comes back replays it.
  void drop_staging_after_signal(const std::vector<long>& sessions) override {
    const std::unique_ptr<server_session> cleanup = connect_postgresql(settings_.target);
    cleanup->execute("SET lock_timeout = '10s'; SET synchronous_commit = local", "cleanup");
    std::string backends;
    for (const long pid : sessions) {
      if (pid != 0) backends += (backends.empty() ? "" : ", ") + std::to_string(pid);
    }
    if (!backends.empty()) {
      const std::string list = "ARRAY[" + backends + "]";
      cleanup->execute("SELECT pg_terminate_backend(pid) FROM unnest(" + list + ") AS pid",
                       "cleanup");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!cleanup->rows("SELECT 1 FROM pg_stat_activity WHERE pid = ANY (" + list + ")",
                            "cleanup")
                  .empty() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    cleanup->execute(std::string("DROP SCHEMA IF EXISTS ") + k_staging_schema + " CASCADE",
                     "cleanup");
  }

  void remove_rows(const std::vector<std::string>& statements) override {
    control_->execute("BEGIN", "resume");
    control_->execute(std::string("SET LOCAL search_path = ") + k_staging_search_path, "resume");
    for (const std::string& statement : statements) {
      control_->execute(settings_.table_names.in_sql(statement, '"'), "resume");
    }
    control_->execute("COMMIT", "resume");
  }

  std::string record_text_type() const override { return "text"; }

  void prepare_rows_session(server_session& session, const std::string& table) override {
    session.execute(std::string("SET search_path = ") + k_staging_search_path, table);
    postgresql_commit_without_standbys(session, table);
    // Rows steps run at once commit their record rows one at a time, each seeing the others'.
    session.guard_record_with(std::string("LOCK TABLE ") + k_staging_schema + "." +
                              k_record_ranges_table + " IN SHARE ROW EXCLUSIVE MODE");
  }

  std::unique_ptr<row_stream> open_rows(server_session& session,
                                        const std::string& table) override {
    std::shared_ptr<const pg_binary_rows> binary = binary_rows(session, table);
    session.execute("BEGIN", table);
    return postgresql_copy_stream(session, table, settings_.table_names.identifier(table, '"'),
                                  std::move(binary));
  }

  void use_partitions(int partitions) override { partitions_ = partitions; }

  // A partition whose rows stream alone is emptied first in the same transaction (of rows no
  // range holds: a stopped load's), so that its rows go in frozen, their pages all-visible:
  // the keys' scans then set no hint bits, and probes of its keys read the index alone.
  std::unique_ptr<row_stream> open_partition_rows(server_session& session, const std::string& table,
                                                  int partition, bool alone) override {
    std::shared_ptr<const pg_binary_rows> binary = binary_rows(session, table);
    const std::string relation =
        settings_.table_names.in_sql(partition_name(table, table, partition), '"');
    session.execute("BEGIN", table);
    if (alone) session.execute("TRUNCATE " + relation, table);
    return postgresql_copy_stream(session, table, relation, std::move(binary), alone);
  }

  bool keys_beside_rows() const override { return true; }

  key_plan plan_keys(std::size_t budget) override {
    if (partitions_ > 0) {
      return partitioned_key_plan(schema_.keys, settings_.rules, settings_.identity.warehouses,
                                  partitions_, settings_.foreign_keys, settings_.table_names,
                                  budget);
    }
    return postgresql_key_plan(schema_.keys, settings_.rules, settings_.warehouses,
                               settings_.foreign_keys, settings_.table_names, budget);
  }

  void prepare_key_session(server_session& session) override {
    session.execute(std::string("SET search_path = ") + k_staging_search_path, "keys");
    // The index builds sort in it, and the foreign keys' checks join with it as work_mem.
    session.execute("SET maintenance_work_mem = '256MB'", "keys");
  }

  // Every foreign key of the staging tables first, whichever run built it (a partition's
  // inherited ones with their parent's): they depend on the primary keys they reference. Then
  // the plan's keys and indexes.
  void drop_keys_left(const key_plan& plan) override {
    for (const std::vector<std::string>& key : control_->rows(
             std::string("SELECT conrelid::regclass::text, quote_ident(conname) FROM pg_constraint"
                         " WHERE contype = 'f' AND conparentid = 0 AND connamespace = '") +
                 k_staging_schema + "'::regnamespace",
             "keys")) {
      control_->execute("ALTER TABLE " + key[0] + " DROP CONSTRAINT " + key[1], "keys");
    }
    for (std::size_t i = plan.statements.size(); i-- > 0;) {
      const std::string& sql = plan.statements[i].sql;
      if (sql.starts_with("CREATE INDEX")) {
        control_->execute(std::string("DROP INDEX IF EXISTS ") + k_staging_schema + "." +
                              word_after(sql, "INDEX"),
                          "keys");
      } else if (sql.find("ADD CONSTRAINT") != std::string::npos) {
        control_->execute(std::string("ALTER TABLE ") + k_staging_schema + "." +
                              word_after(sql, "ALTER TABLE") + " DROP CONSTRAINT IF EXISTS " +
                              word_after(sql, "CONSTRAINT"),
                          "keys");
      }
    }
  }

  // One short transaction.
  void move_into_place(const std::function<void()>& published) override {
    const std::string step = "move into " + target_schema_;
    control_->execute("BEGIN", step);
    if (settings_.replace) control_->execute("DROP TABLE IF EXISTS " + table_list(), step);
    // A partitioned table's partitions are tables of their own, moved one by one.
    const auto staged = [&](const std::string& relation) {
      return std::string(k_staging_schema) + "." + settings_.table_names.in_sql(relation, '"');
    };
    for (const table_entry& table : k_tables) {
      const std::string name(table.name);
      for (const std::string& relation : row_relations(name, partitions_)) {
        control_->execute("ALTER TABLE " + staged(relation) + " RESET (autovacuum_enabled)", step);
        if (relation != name) {
          control_->execute("ALTER TABLE " + staged(relation) + " SET SCHEMA " + quoted_target_,
                            step);
        }
      }
      control_->execute("ALTER TABLE " + staged(name) + " SET SCHEMA " + quoted_target_, step);
    }
    control_->execute(std::string("DROP TABLE ") + k_staging_schema + "." +
                          k_record_settings_table + ", " + k_staging_schema + "." +
                          k_record_ranges_table,
                      step);
    control_->execute(std::string("DROP SCHEMA ") + k_staging_schema, step);
    control_->execute("COMMIT", step);
    published();
  }

 private:
  // The names of the partitions, each as ", 'stock_p1'", for the list of tables that must not
  // exist yet.
  std::string partition_names() const {
    std::string list;
    for (const table_entry& table : k_tables) {
      const std::string name(table.name);
      for (const std::string& relation : row_relations(name, partitions_)) {
        if (relation != name) list += ", '" + settings_.table_names.in_sql(relation, '\0') + "'";
      }
    }
    return list;
  }

  // How `table`'s rows go in the binary format, from its columns as the staging schema has
  // them: read once a table, on the first session that streams it.
  std::shared_ptr<const pg_binary_rows> binary_rows(server_session& session,
                                                    const std::string& table) {
    const std::lock_guard lock(binary_rows_mutex_);
    const auto known = binary_rows_.find(table);
    if (known != binary_rows_.end()) return known->second;
    const std::string relation =
        std::string(k_staging_schema) + "." + settings_.table_names.identifier(table, '"');
    std::vector<pg_column> columns;
    for (const std::vector<std::string>& column :
         session.rows("SELECT attname, atttypid, format_type(atttypid, atttypmod)"
                      " FROM pg_attribute WHERE attrelid = " +
                          session.literal(relation) +
                          "::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
                      table)) {
      const std::optional<pg_binary_type> type =
          pg_binary_type_of(static_cast<unsigned>(std::stoul(column[1])));
      if (!type) {
        throw load_error(table + ": column " + column[0] + " is of type " + column[2] +
                         ", which the load does not send");
      }
      columns.push_back({column[0], *type});
    }
    auto rows = std::make_shared<const pg_binary_rows>(std::move(columns), *settings_.format);
    binary_rows_.emplace(table, rows);
    return rows;
  }

  // The nine tables in the target schema.
  std::string table_list() const {
    std::string list;
    for (const table_entry& table : k_tables) {
      if (!list.empty()) list += ", ";
      list += quoted_target_ + "." + settings_.table_names.identifier(table.name, '"');
    }
    return list;
  }

  const load_settings settings_;
  const schema_scripts schema_;
  const std::unique_ptr<server_session> control_;
  std::string target_schema_;
  std::string quoted_target_;
  std::string database_;
  int partitions_ = 0;  // of each table keyed by warehouse; 0: none
  std::mutex binary_rows_mutex_;
  std::map<std::string, std::shared_ptr<const pg_binary_rows>> binary_rows_;  // by table
};

}  // namespace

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
  return open_server_load(settings, std::make_unique<postgresql_dialect>(settings));
}

}  // namespace tpccgen
