#include "load/server_load.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "load/load_error.h"
#include "load/opened_sessions.h"
#include "load/shared_sessions.h"
#include "load/warehouse_partitions.h"
#include "process_exit.h"
#include "progress.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

// How long a load that creates the tables tries for the load lock.
constexpr std::chrono::seconds k_lock_wait{5};

class server_load final : public database_load {
 public:
  server_load(const load_settings& settings, std::unique_ptr<server_dialect> dialect)
      : settings_(settings),
        dialect_(std::move(dialect)),
        control_(dialect_->control()),
        sessions_(*dialect_, control_),
        connection_wait_{.most = std::chrono::seconds(settings.reconnect_wait)} {
    if (has_step(settings.steps, load_step::create)) {
      // Resumed, auto goes on with the partitions the stopped load made, whatever the jobs.
      const bool auto_resumed = settings.resume && settings.partitions == k_auto_partitions &&
                                dialect_->staging_exists() && dialect_->record_exists();
      use_partitions(auto_resumed ? staged_partitions("create")
                     : settings.partitions == k_auto_partitions
                         ? auto_partition_count(settings.identity.warehouses, settings.jobs)
                         : settings.partitions);
    } else {
      if (!dialect_->lock_shared()) {
        throw load_error(dialect_->lock_name() +
                         ": a load into this database is creating its tables" + held_by());
      }
      const bool rows = has_step(settings.steps, load_step::rows);
      require_staging(rows ? "rows" : "keys");
      use_partitions(staged_partitions(rows ? "rows" : "keys"));
      // Before any row is sent: a rows step whose settings differ from the create step's, or
      // whose warehouses are in already, is refused.
      if (rows) {
        check_rows_step(record_rows(record_settings_query()), record_rows(record_parts_query()),
                        settings_);
        if (settings.resume) resume_from_record();
      }
    }
    // Loads side by side (the shards' rows steps) may have taken every connection: one comes
    // free once another is done.
    const bool streams =
        has_step(settings.steps, load_step::rows) || has_step(settings.steps, load_step::keys);
    const free_connections room =
        streams
            ? wait_for_free_connections([&] { return dialect_->free_sessions(); }, connection_wait_)
            : dialect_->free_sessions();
    plan_ = plan_sessions(checked_available_sessions(room.available, room.reason, settings.steps),
                          static_cast<std::size_t>(std::max(1, settings.jobs)),
                          [&](std::size_t table, std::size_t budget) {
                            return std::max(table_session_share(table, budget, settings.rules,
                                                                settings.warehouses),
                                            dialect_->least_sessions(table));
                          });
    if (has_step(settings.steps, load_step::rows)) dialect_->check_transactions(plan_.sessions);
    // Run whole, a failure anywhere drops the staging area, so each table's rows may commit
    // as soon as they are in, and its keys be built while other tables still stream.
    if (settings.steps.all() && dialect_->keys_beside_rows()) {
      if (const std::optional<std::size_t> leading = dialect_->leading_table()) {
        lead_with(plan_, *leading);
      }
      start_keys();
    }
  }

  ~server_load() override {
    set_signal_cleanup({});
    const bool drop_staging = owns_staging_ && !published_ && !keep_staging_;
    // The running key jobs end at once, then their workers.
    if (keys_ && !published_) sessions_.break_off();
    keys_.reset();
    sessions_.clear();
    if (drop_staging) {
      try {
        dialect_->drop_staging();
      } catch (const std::exception&) {
        // The session is gone with the server; the next load's create step, or --replace,
        // drops the staging area.
      }
    }
  }
  server_load(const server_load&) = delete;
  server_load& operator=(const server_load&) = delete;

  std::string description() const override { return dialect_->description(); }

  std::vector<table_set> table_rounds() const override { return plan_.rounds; }

  void create_tables() override {
    if (!settings_.replace) refuse_existing_tables();
    // A load starts here, so a staging area that no running load holds is one left by a load
    // that was stopped (the server went down, the client was killed): it goes.
    take_lock_alone();
    dialect_->end_statements_left();
    if (settings_.resume) {
      resume_staging();
      return;
    }
    // Run whole, the load owns the staging area and drops it on any failure or signal.
    if (has_step(settings_.steps, load_step::keys)) own_staging();
    try {
      dialect_->create_staging(
          record_create_sql(record_settings_of(settings_.identity), dialect_->record_text_type(),
                            [this](const std::string& text) { return control_.literal(text); }));
    } catch (const load_error&) {
      // A create step of its own leaves no half-made staging area either.
      if (!owns_staging_) dialect_->drop_half_made_staging();
      throw;
    }
  }

  std::unique_ptr<table_sink> open_range(const table_entry& entry, int first, int last,
                                         std::size_t lane) override {
    const std::string table(entry.name);
    const std::vector<server_session*> sessions = lane_sessions(entry, lane);
    // A range of a partitioned table lies in one partition (range_end()).
    const int partition = entry.per_warehouse ? partition_holding(entry, first) : 0;
    const bool alone = sessions.size() == 1 && starts_partition(first) && ends_partition(last);
    std::vector<std::unique_ptr<row_stream>> streams;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      streams.push_back(partition > 0
                            ? dialect_->open_partition_rows(*sessions[i], table, partition, alone)
                            : dialect_->open_rows(*sessions[i], table));
      sessions[i]->record_on_commit({.table = table,
                                     .first = first,
                                     .last = last,
                                     .part = static_cast<int>(i + 1),
                                     .parts = static_cast<int>(sessions.size())});
    }
    const bool partition_in = partition > 0 && ends_partition(last);
    return std::make_unique<range_sink>(
        *this, table_index(entry), sessions,
        std::make_unique<parallel_streams>(table, std::move(streams)),
        partition_in ? partition_relation(table_index(entry), partition, partitions())
                     : std::size_t{0});
  }

  // A partitioned table's partitions stream side by side, one lane of sessions each, so that
  // no two sessions extend the same partition: as many lanes as the table has sessions, and
  // as this run has partitions.
  std::size_t range_lanes(const table_entry& entry) const override {
    const int first = partition_holding(entry, settings_.first_warehouse);
    if (first == 0) return 1;
    const int spanned = partition_holding(entry, settings_.last_warehouse) - first + 1;
    const std::size_t t = table_index(entry);
    std::size_t sessions = plan_.sessions[t];
    {
      const std::lock_guard lock(table_sessions_mutex_);
      if (!table_sessions_[t].empty()) sessions = table_sessions_[t].size();
    }
    return std::min(sessions, static_cast<std::size_t>(spanned));
  }

  // The table's sessions are taken before its lanes are counted: the server may have refused
  // some.
  void start_table(const table_entry& entry) override { table_sessions(entry); }

  void table_rows_sent(const table_entry& entry) override {
    table_rows_in(table_index(entry), table_sessions(entry));
  }

  // Each range's rows were committed with its sink.
  void commit_rows() override {}

  void build_keys() override {
    check_keys_step(record_rows(record_settings_query()), record_rows(record_parts_query()));
    if (!keys_) {
      start_keys();
      if (!has_step(settings_.steps, load_step::create)) dialect_->end_statements_left();
      dialect_->drop_keys_left(key_plan_);
    }
    if (settings_.progress != nullptr) settings_.progress->start_steps(key_plan_.jobs.size() + 1);
    keys_->all_rows_done();
    if (keys_->workers() == 0) {
      for (server_session* session : key_sessions(key_plan_.sessions)) add_key_worker(*session);
    } else {
      // Sessions given back while a table waited for a connection build keys too.
      while (server_session* session = idle_.take()) {
        dialect_->prepare_key_session(*session);
        if (!add_key_worker(*session)) break;
      }
    }
    keys_->wait();
    move_into_place();
  }

 private:
  // One range of a table's rows: once they are in, its sessions commit them with the record's
  // row for them. A partition's last range lets its keys start.
  class range_sink final : public table_sink {
   public:
    // `partition_in`: the key scheduler's number of the partition whose rows this range
    // completes, or 0.
    range_sink(server_load& load, std::size_t table, std::vector<server_session*> sessions,
               std::unique_ptr<parallel_streams> rows, std::size_t partition_in)
        : load_(load),
          table_(table),
          sessions_(std::move(sessions)),
          rows_(std::move(rows)),
          partition_in_(partition_in) {}

    void write_header(std::string_view header) override { rows_->write_header(header); }
    void write(const char* data, std::size_t size) override {
      load_.rethrow_key_failure();  // a key that failed stops the rows too
      rows_->write(data, size);
    }
    void commit() override {
      rows_->commit();
      load_.rethrow_key_failure();
      const std::string name(k_tables[table_].name);
      for (server_session* session : sessions_) session->commit(name);
      if (partition_in_ != 0 && load_.keys_) load_.keys_->rows_done(partition_in_);
    }

   private:
    server_load& load_;
    std::size_t table_;
    std::vector<server_session*> sessions_;
    std::unique_ptr<parallel_streams> rows_;
    std::size_t partition_in_;
  };

  // A load killed a moment ago may hold the lock until the server has seen its sessions go:
  // the lock is tried for a few seconds before another load is said to hold it, unless the
  // dialect names a holder it knows to be running.
  void take_lock_alone() {
    const auto deadline = std::chrono::steady_clock::now() + k_lock_wait;
    while (!dialect_->lock_alone()) {
      if (!dialect_->lock_holder().empty() || std::chrono::steady_clock::now() >= deadline) {
        throw load_error(dialect_->lock_name() + ": another load into this database is running" +
                         held_by());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // " (<who holds the load lock>)" when the dialect tells, for the refusals' messages.
  std::string held_by() const {
    const std::string holder = dialect_->lock_holder();
    return holder.empty() ? std::string() : " (" + holder + ")";
  }

  void rethrow_key_failure() const {
    if (!keys_) return;
    if (const std::exception_ptr failure = keys_->failure()) std::rethrow_exception(failure);
  }

  // A table's sessions, taken by its first range (ones an earlier round's table gave back, or
  // new ones) and used by the next ranges in turn. The first ranges of several lanes may ask
  // at once: one takes them, the others wait for it.
  std::vector<server_session*> table_sessions(const table_entry& entry) {
    const std::size_t t = table_index(entry);
    const std::lock_guard taking(taking_sessions_[t]);
    {
      const std::lock_guard lock(table_sessions_mutex_);
      if (!table_sessions_[t].empty()) return table_sessions_[t];
    }
    const std::string name(entry.name);
    std::vector<server_session*> sessions = take_sessions<server_session>(
        plan_.sessions[t], [this] { return idle_.take(); },
        [&] {
          server_session* session = &sessions_.connect();
          dialect_->prepare_rows_session(*session, name);
          return session;
        },
        connection_wait_, name, tables_waiting_);
    const std::lock_guard lock(table_sessions_mutex_);
    table_sessions_[t] = sessions;
    return sessions;
  }

  // The sessions of lane `lane` of range_lanes(entry): every lanes-th of the table's.
  std::vector<server_session*> lane_sessions(const table_entry& entry, std::size_t lane) {
    const std::vector<server_session*> sessions = table_sessions(entry);
    const std::size_t lanes = range_lanes(entry);
    std::vector<server_session*> in_lane;
    for (std::size_t i = lane; i < sessions.size(); i += lanes) in_lane.push_back(sessions[i]);
    return in_lane;
  }

  // A table's rows are in: run whole with keys beside the rows, its sessions go on to the
  // keys, unless the tables stream in rounds; else they are given back for a later round's.
  void table_rows_in(std::size_t table, const std::vector<server_session*>& sessions) {
    if (!keys_) {
      idle_.give_back(sessions);
      return;
    }
    keys_->rows_done(table);
    // Tables in rounds: a later round's rows stream through these; the keys wait for the end.
    // So does a table that waits for a connection the server refused.
    if ((plan_.rounds.size() > 1 && !plan_.keys_beside_rounds) || tables_waiting_ > 0) {
      idle_.give_back(sessions);
      return;
    }
    for (server_session* session : sessions) {
      dialect_->prepare_key_session(*session);
      if (!add_key_worker(*session)) break;
    }
  }

  void start_keys() {
    key_plan_ = dialect_->plan_keys(plan_.budget);
    keys_ = std::make_unique<key_scheduler>(key_plan_.jobs, key_plan_.relations, plan_.budget);
  }

  bool add_key_worker(server_session& session) {
    return keys_->add_worker([this, &session](std::size_t job) {
      const std::string& name = key_plan_.jobs[job].name;
      if (settings_.progress != nullptr) settings_.progress->start_step(name);
      const key_statement& statement = key_plan_.statements[job];
      for (const std::string& sql : statement.before) session.execute(sql, name);
      const std::string sql = statement.sql_on ? statement.sql_on(session) : statement.sql;
      if (!sql.empty()) session.execute(sql, name);
      for (const std::string& sql_after : statement.after) session.execute(sql_after, name);
      if (settings_.progress != nullptr) settings_.progress->finish_step(name);
    });
  }

  // Sessions for the keys: the ones the rows came through, then new ones, as many as the
  // server gives.
  std::vector<server_session*> key_sessions(std::size_t count) {
    std::vector<server_session*> kept = sessions_.first(count);
    std::vector<server_session*> sessions = take_sessions<server_session>(
        count,
        [&]() -> server_session* {
          if (kept.empty()) return nullptr;
          server_session* session = kept.back();
          kept.pop_back();
          return session;
        },
        [this] { return &sessions_.connect(); }, connection_wait_, "keys", tables_waiting_);
    for (server_session* session : sessions) dialect_->prepare_key_session(*session);
    return sessions;
  }

  void move_into_place() {
    const std::string step = "move into " + dialect_->target_name();
    if (settings_.progress != nullptr) settings_.progress->start_step(step);
    dialect_->move_into_place([this] { published_ = true; });
    if (settings_.progress != nullptr) settings_.progress->finish_step(step);
  }

  // The partitions this load's tables have, for the load record, the ranges and the dialect.
  void use_partitions(int partitions) {
    settings_.identity.partitions = partitions;
    set_partitions(settings_.identity.warehouses, partitions);
    dialect_->use_partitions(partitions);
  }

  // The partitions the create step made, from the record; a later step's --partitions that
  // differs is refused (a rows step's by check_rows_step(), as its other settings), and its
  // auto takes them.
  int staged_partitions(const std::string& step) {
    const record_settings staged = settings_from_rows(record_rows(record_settings_query()));
    const auto found = std::find_if(staged.begin(), staged.end(), [](const auto& setting) {
      return setting.first == "partitions";
    });
    const int partitions = found != staged.end() ? std::stoi(found->second) : 0;
    if (settings_.partitions == k_auto_partitions) return partitions;
    if (step == "keys" && settings_.partitions != 0 && settings_.partitions != partitions) {
      throw load_error("keys: staging was created with " +
                       (partitions == 0 ? std::string("no --partitions")
                                        : "--partitions " + std::to_string(partitions)) +
                       ", this run has --partitions " + std::to_string(settings_.partitions));
    }
    return step == "keys" ? partitions : settings_.partitions;
  }

  void own_staging() {
    owns_staging_ = true;
    set_signal_cleanup([this] { drop_staging_on_signal(); });
  }

  // A run with --resume and the create step goes on with the staging area, under the lock a
  // create step takes, from what its record holds.
  void resume_staging() {
    require_staging("create");
    check_rows_step(record_rows(record_settings_query()), record_rows(record_parts_query()),
                    settings_);
    if (has_step(settings_.steps, load_step::rows)) resume_from_record();
    if (keys_) dialect_->drop_keys_left(key_plan_);
    // A resumed load does not own the staging area: whatever stops it, the next --resume
    // goes on from what the record holds then.
  }

  // Takes out what the record does not hold of this run's warehouses, then keeps the record's
  // ranges, which the rows step skips.
  void resume_from_record() {
    const std::vector<committed_part> parts = parts_from_rows(record_rows(record_parts_query()));
    dialect_->remove_rows(
        resume_cleanup_sql(parts, settings_.first_warehouse, settings_.last_warehouse));
    resumed_ = committed_rows(parts_from_rows(record_rows(record_parts_query())));
  }

  void require_staging(const std::string& step) {
    if (dialect_->staging_exists()) return;
    const std::string staging =
        "no staging " + dialect_->staging_kind() + " " + dialect_->staging_name();
    if (settings_.resume) {
      throw load_error(step + ": nothing to resume: " + staging + dialect_->staging_where());
    }
    throw load_error(step + ": " + staging + ": run --load-step create first");
  }

  // The rows of a query on the staging area's record; a staging area without one was not made
  // by a create step of this version.
  text_rows record_rows(const std::string& query) {
    if (!dialect_->record_exists()) {
      throw load_error(dialect_->staging_name() + ": the staging " + dialect_->staging_kind() +
                       " holds no load record: run --load-step create again");
    }
    return dialect_->record_rows(query);
  }

  void refuse_existing_tables() {
    std::string list;
    for (const std::string& table : dialect_->existing_tables()) {
      list += (list.empty() ? "" : ", ") + table;
    }
    if (list.empty()) return;
    throw load_error(dialect_->target_name() + ": the tables exist already (" + list +
                     "); --replace drops them once the new ones are loaded");
  }

  // On the signal thread: the sessions are cut so that their locks go, then the dialect drops
  // the staging area on a session of its own.
  void drop_staging_on_signal() {
    const std::vector<long> cut = sessions_.cut_off();
    control_.break_off();
    dialect_->drop_staging_after_signal(cut);
  }

  load_settings settings_;  // its partitions as the load takes them: from the record, or auto
  std::unique_ptr<server_dialect> dialect_;
  server_session& control_;
  session_plan plan_;
  opened_sessions sessions_;
  idle_sessions<server_session> idle_;
  mutable std::mutex table_sessions_mutex_;
  std::array<std::vector<server_session*>, k_table_count> table_sessions_;  // by k_tables
  std::array<std::mutex, k_table_count> taking_sessions_;  // held while a table takes them
  std::atomic<int> tables_waiting_{0};  // tables waiting for a connection the server refused
  // How long a refused connection is waited for: the run's --reconnect-wait.
  connection_wait connection_wait_;
  key_plan key_plan_;
  // Set once the keys step's plan is made: from the start when the load runs whole.
  std::unique_ptr<key_scheduler> keys_;
  bool owns_staging_ = false;
  bool published_ = false;
};

}  // namespace

std::unique_ptr<database_load> open_server_load(const load_settings& settings,
                                                std::unique_ptr<server_dialect> dialect) {
  return std::make_unique<server_load>(settings, std::move(dialect));
}

}  // namespace tpccgen
