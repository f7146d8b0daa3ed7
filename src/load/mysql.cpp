#include "load/mysql.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "load/load_record.h"
#include "load/parallel_steps.h"
#include "load/parallel_streams.h"
#include "load/schema_sql.h"
#include "load/shared_sessions.h"
#include "load/sql_script.h"
#include "output/size_estimate.h"
#include "process_exit.h"
#include "progress.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

constexpr std::string_view k_scheme = "mysql://";
constexpr const char* k_staging_suffix = "_tpccgen_staging";
// Where --replace moves the old tables, for the instant before they are dropped.
constexpr const char* k_replaced_suffix = "_tpccgen_old";  // no longer than the staging suffix
// The longest name the server takes for a database.
constexpr std::size_t k_max_name = 64;

// %XX escapes decoded; throws on a malformed one.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0) {
      throw load_error("connect: a '%' in the mysql:// target is not followed by two hex digits");
    }
    decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return decoded;
}

}  // namespace

mysql_target parse_mysql_target(std::string_view target) {
  mysql_target parts;
  std::string_view rest = target.substr(k_scheme.size());
  std::string_view query;
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  // The user information ends at the last '@' before the query, so that a password may hold
  // a '/' or an '@' as it is; an '@' in the database name is written %40.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view login = rest.substr(0, at);
    const std::size_t colon = login.find(':');
    parts.user = percent_decoded(login.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = percent_decoded(login.substr(colon + 1));
    if (parts.user->empty()) parts.user.reset();
    rest = rest.substr(at + 1);
  }
  const std::size_t path = rest.find('/');
  if (path == std::string_view::npos || path + 1 == rest.size()) {
    throw load_error("connect: expected mysql://user[:password]@host[:port]/database");
  }
  parts.database = percent_decoded(rest.substr(path + 1));
  std::string_view host = rest.substr(0, path);
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string port(host.substr(colon + 1));
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(port) > 65535) {
      throw load_error("connect: the port of the mysql:// target is not a number up to 65535");
    }
    parts.port = static_cast<unsigned>(std::stoul(port));
    host = host.substr(0, colon);
  }
  parts.host = percent_decoded(host);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("socket=")) {
      parts.socket = percent_decoded(pair.substr(7));
    } else {
      throw load_error("connect: the mysql:// target takes only the parameter socket=PATH");
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  if (parts.database.find('/') != std::string::npos ||
      parts.database.size() + std::strlen(k_staging_suffix) > k_max_name) {
    throw load_error("connect: the database name must have no '/' and at most " +
                     std::to_string(k_max_name - std::strlen(k_staging_suffix)) + " characters");
  }
  return parts;
}

namespace {

// A database or table name in backticks, any backtick in it doubled.
std::string quoted_name(const std::string& name) {
  std::string quoted = "`";
  for (const char c : name) {
    quoted += c;
    if (c == '`') quoted += '`';
  }
  return quoted + "`";
}

// One connection. Used from one thread at a time, but break_off() from any.
class my_session {
 public:
  explicit my_session(const mysql_target& target) {
    connection_ = mysql_init(nullptr);
    if (connection_ == nullptr) throw load_error("connect: out of memory");
    // The [client] group of the option files, as the mysql client reads them.
    mysql_options(connection_, MYSQL_READ_DEFAULT_GROUP, "client");
    const unsigned int local_infile = 1;
    mysql_options(connection_, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    const auto or_null = [](const std::string& text) {
      return text.empty() ? nullptr : text.c_str();
    };
    // A null user or password leaves them to the option files and MYSQL_PWD.
    if (mysql_real_connect(connection_, or_null(target.host),
                           target.user ? target.user->c_str() : nullptr,
                           target.password ? target.password->c_str() : nullptr, nullptr,
                           target.port, or_null(target.socket), CLIENT_LOCAL_FILES) == nullptr) {
      const std::string message = mysql_error(connection_);
      mysql_close(connection_);
      throw load_error("connect: " + message);
    }
    socket_ = static_cast<int>(mysql_get_socket(connection_));
    // The rows are ASCII (each LOAD DATA says so); database names need not be.
    execute("SET NAMES utf8mb4", "connect");
    // A load's statements run long and its sessions wait by design (a table's sessions stay
    // idle until every table is in): timeouts meant for the server's interactive clients are
    // lifted for these sessions only, each to its largest value. The statement limit is
    // max_statement_time on MariaDB, max_execution_time on MySQL.
    const bool mariadb = std::string_view(mysql_get_server_info(connection_)).find("MariaDB") !=
                         std::string_view::npos;
    execute(std::string("SET SESSION wait_timeout = 31536000, lock_wait_timeout = 31536000,"
                        " innodb_lock_wait_timeout = 1073741824, ") +
                (mariadb ? "max_statement_time = 0" : "max_execution_time = 0"),
            "connect");
  }
  ~my_session() { mysql_close(connection_); }
  my_session(const my_session&) = delete;
  my_session& operator=(const my_session&) = delete;

  MYSQL* get() const { return connection_; }

  // Runs `sql`, reading and dropping any result; throws load_error "<step>: <message>" unless
  // it succeeds.
  void execute(const std::string& sql, const std::string& step) const {
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) fail(step);
    if (MYSQL_RES* result = mysql_store_result(connection_)) mysql_free_result(result);
    if (mysql_errno(connection_) != 0) fail(step);
  }

  // The rows of a query, their fields as text ("" for null).
  std::vector<std::vector<std::string>> rows(const std::string& sql,
                                             const std::string& step) const {
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) fail(step);
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) {
      if (mysql_errno(connection_) != 0) fail(step);
      return {};
    }
    std::vector<std::vector<std::string>> all;
    const unsigned int fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      std::vector<std::string> out;
      for (unsigned int i = 0; i < fields; ++i) out.emplace_back(row[i] != nullptr ? row[i] : "");
      all.push_back(std::move(out));
    }
    mysql_free_result(result);
    return all;
  }

  // `text` as a quoted string literal for this connection.
  std::string literal(const std::string& text) const {
    std::string escaped(text.size() * 2 + 1, '\0');
    const unsigned long size =
        mysql_real_escape_string(connection_, escaped.data(), text.data(), text.size());
    escaped.resize(size);
    return "'" + escaped + "'";
  }

  // Throws the session's last error: resumable when the server is gone or its disk full.
  [[noreturn]] void fail(const std::string& step) const {
    const std::string message = step + ": " + mysql_error(connection_);
    switch (mysql_errno(connection_)) {
      case CR_SERVER_GONE_ERROR:
      case CR_SERVER_LOST:
        throw resumable_load_error(message, true);
      case ER_DISK_FULL:
      case ER_RECORD_FILE_FULL:
        throw resumable_load_error(message, false);
      default:
        throw load_error(message);
    }
  }

  // The load record's rows for the rows this session's transaction holds, written with them.
  void record_on_commit(const committed_part& part) {
    record_parts_.push_back(record_part_sql(part));
  }

  // Commits the session's transaction, with its load record's rows.
  void commit(const std::string& step) {
    for (const std::string& part : record_parts_) execute(part, step);
    execute("COMMIT", step);
    record_parts_.clear();
  }

  // From any thread: cuts the connection, so that the server ends the session and rolls its
  // transaction back.
  void break_off() const {
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  MYSQL* connection_ = nullptr;
  int socket_ = -1;
  std::vector<std::string> record_parts_;
};

// One session's LOAD DATA LOCAL of part of a table's rows: the client library asks for the
// "file" through the handler below, which hands it the header and then the queue's blocks.
class my_load_stream final : public row_stream {
 public:
  my_load_stream(my_session& session, std::string table, std::string statement)
      : session_(session), table_(std::move(table)), statement_(std::move(statement)) {}

  void run(const std::string& header, block_queue& blocks) override {
    header_ = &header;
    blocks_ = &blocks;
    mysql_set_local_infile_handler(session_.get(), &my_load_stream::open_file,
                                   &my_load_stream::read_file, &my_load_stream::close_file,
                                   &my_load_stream::file_error, this);
    const bool sent = mysql_real_query(session_.get(), statement_.data(), statement_.size()) == 0;
    if (blocks.aborted()) return;
    if (!sent) session_.fail(table_);
    // With LOCAL the server turns bad values, short or long rows and duplicates into
    // warnings and loads the rows anyway: any warning fails the load.
    if (mysql_warning_count(session_.get()) != 0) {
      const auto warnings = session_.rows("SHOW WARNINGS LIMIT 1", table_);
      if (!warnings.empty() && warnings.front().size() >= 3) {
        throw load_error(table_ + ": " + warnings.front()[0] + " " + warnings.front()[1] + ": " +
                         warnings.front()[2]);
      }
      throw load_error(table_ + ": the load gave warnings");
    }
  }

 private:
  static int open_file(void** state, const char*, void* self) {
    *state = self;
    return 0;
  }

  // Fills `buffer` from the header, then the blocks; 0 at the end, -1 once the queue aborted.
  static int read_file(void* state, char* buffer, unsigned int size) {
    auto* self = static_cast<my_load_stream*>(state);
    while (self->offset_ == self->current().size()) {
      if (!self->next_block()) return self->blocks_->aborted() ? -1 : 0;
    }
    const std::string_view rest = self->current().substr(self->offset_);
    const std::size_t piece = std::min<std::size_t>(rest.size(), size);
    std::memcpy(buffer, rest.data(), piece);
    self->offset_ += piece;
    return static_cast<int>(piece);
  }

  static void close_file(void*) {}

  static int file_error(void*, char* message, unsigned int size) {
    std::snprintf(message, size, "the load was stopped");
    return 2000;
  }

  std::string_view current() const {
    if (!header_sent_) return *header_;
    return {block_.data(), block_.size()};
  }

  bool next_block() {
    if (header_sent_) blocks_->recycle(std::move(block_));
    header_sent_ = true;
    std::optional<std::vector<char>> block = blocks_->pop();
    block_ = block ? std::move(*block) : std::vector<char>();
    offset_ = 0;
    return block.has_value();
  }

  my_session& session_;
  std::string table_;
  std::string statement_;
  const std::string* header_ = nullptr;
  block_queue* blocks_ = nullptr;
  std::vector<char> block_;
  bool header_sent_ = false;
  std::size_t offset_ = 0;
};

// How many sessions a table's LOAD DATA gets: the large tables share the budget, the small
// ones take one.
std::size_t load_sessions(std::string_view table, std::size_t budget) {
  if (table == "stock" || table == "order_line") return std::max<std::size_t>(1, budget / 3);
  if (table == "customer") return std::max<std::size_t>(1, budget / 6);
  return 1;
}

// Loads into one database keep out of each other's way with the server's named locks (held
// by a session, gone with it): a run that creates the tables holds the database's lock alone
// for the whole run, and a run of the later steps one of its shared slots. Each takes its own
// lock and then checks for the other kind, so that of two starting at once at least one sees
// the other.
constexpr std::size_t k_shared_slots = 64;

std::string load_lock_name(const std::string& database) { return "tpccgen:" + database; }

std::string shared_slot_name(const std::string& database, std::size_t slot) {
  return load_lock_name(database) + ":" + std::to_string(slot);
}

// Whether `session` took the named lock `name` within `seconds`.
bool took_lock(const my_session& session, const std::string& name, int seconds,
               const std::string& step) {
  const auto taken = session.rows(
      "SELECT GET_LOCK(" + session.literal(name) + ", " + std::to_string(seconds) + ")", step);
  return !taken.empty() && taken.front()[0] == "1";
}

// A key job's table: the one an ALTER TABLE changes, or the one a check reads.
std::string key_job_table(const std::string& statement) {
  return statement.starts_with("ALTER TABLE") ? word_after(statement, "ALTER TABLE")
                                              : word_after(statement, "FROM");
}

// A key job's name for the progress bar and its messages: "order_line foreign keys", the index
// an ALTER adds alone ("customer_by_name"), or the key a check is of ("order_line_stock_fkey
// check").
std::string key_job_name(const std::string& statement) {
  if (statement.starts_with("ALTER TABLE")) {
    if (statement.find("FOREIGN KEY") == std::string::npos) return word_after(statement, "INDEX");
    return key_job_table(statement) + " foreign keys";
  }
  std::string key = word_after(statement, "(");
  if (!key.empty() && key.back() == ')') key.pop_back();
  return key + " check";
}

// Rows a piece of a key check reads, about: small enough that the largest tables' checks
// spread over the sessions.
constexpr std::uint64_t k_rows_per_check_piece = 200000;

class mysql_load final : public database_load {
 public:
  explicit mysql_load(const load_settings& settings)
      : database_load(settings),
        settings_(settings),
        target_(parse_mysql_target(settings.target)),
        control_(target_),
        staging_(target_.database + k_staging_suffix),
        quoted_target_(quoted_name(target_.database)),
        quoted_staging_(quoted_name(staging_)) {
    if (!database_exists(target_.database)) {
      throw load_error("connect: no database " + target_.database);
    }
    if (!has_step(settings.steps, load_step::create)) {
      take_shared_slot();
      require_staging(has_step(settings.steps, load_step::rows) ? "rows" : "keys");
      // Before any row is sent: a rows step whose settings differ from the create step's, or
      // whose warehouses are in already, is refused.
      if (has_step(settings.steps, load_step::rows)) {
        check_rows_step(record_rows(record_settings_query()), record_rows(record_parts_query()),
                        settings);
        if (settings.resume) resume_from_record();
      }
    }
    plan_ =
        plan_sessions(available_sessions(), static_cast<std::size_t>(std::max(1, settings.jobs)),
                      [](std::size_t table, std::size_t budget) {
                        return load_sessions(k_tables[table].name, budget);
                      });
    budget_ = plan_.budget;
  }

  ~mysql_load() override {
    set_signal_cleanup({});
    {
      const std::lock_guard lock(sessions_mutex_);
      sessions_.clear();
    }
    if (created_staging_ && !published_ && !keep_staging_) {
      try {
        control_.execute("DROP DATABASE IF EXISTS " + quoted_staging_, "cleanup");
      } catch (const std::exception&) {
        // The server is gone; the next load's create step drops the staging database.
      }
    }
  }
  mysql_load(const mysql_load&) = delete;
  mysql_load& operator=(const mysql_load&) = delete;

  std::string description() const override { return "mysql database " + target_.database; }

  std::vector<table_set> table_rounds() const override { return plan_.rounds; }

  void create_tables() override {
    if (!settings_.replace) refuse_existing_tables();
    take_load_lock();
    if (settings_.resume) {
      resume_staging();
      return;
    }
    // A load starts here, so a staging database that no running load holds is one left by a
    // load that was stopped (the server went down, the client was killed): it goes, and so
    // do the old tables of a replace stopped once the new ones were in place.
    control_.execute("DROP DATABASE IF EXISTS " + quoted_staging_, "create");
    if (database_exists(target_.database + k_replaced_suffix)) {
      drop_database(quoted_name(target_.database + k_replaced_suffix), "create");
    }
    // The staging database takes the target's character set and collation, and so do the
    // tables that declare none (the benchmark population's), when they move there.
    const auto defaults = control_.rows(
        "SELECT default_character_set_name, default_collation_name FROM"
        " information_schema.schemata WHERE schema_name = " +
            control_.literal(target_.database),
        "create");
    if (defaults.empty()) throw load_error("create: no database " + target_.database);
    control_.execute("CREATE DATABASE " + quoted_staging_ + " CHARACTER SET " +
                         control_.literal(defaults.front()[0]) + " COLLATE " +
                         control_.literal(defaults.front()[1]),
                     "create");
    if (has_step(settings_.steps, load_step::keys)) {
      created_staging_ = true;
      set_signal_cleanup([this] { drop_staging_on_signal(); });
    }
    try {
      control_.execute("USE " + quoted_staging_, "create");
      for (const std::string& statement : record_create_sql(
               record_settings_of(settings_.identity), "VARCHAR(64) CHARACTER SET ascii",
               [this](const std::string& value) { return control_.literal(value); })) {
        control_.execute(statement, "create");
      }
      for (const std::string& statement :
           sql_statements(settings_.rules == "tpcc" ? k_schema_tpcc_mysql : k_schema_mysql)) {
        control_.execute(settings_.table_names.in_sql(statement, '`'),
                         "create " + word_after(statement, "CREATE TABLE"));
      }
    } catch (const load_error&) {
      // A create step of its own leaves no half-made staging database either.
      if (!created_staging_)
        control_.execute("DROP DATABASE IF EXISTS " + quoted_staging_, "create");
      throw;
    }
  }

  std::unique_ptr<table_sink> open_range(const table_entry& entry, int first, int last) override {
    const std::string table(entry.name);
    const std::string statement = load_statement(table);
    const std::vector<my_session*> sessions = table_sessions(entry);
    std::vector<std::unique_ptr<row_stream>> streams;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      sessions[i]->record_on_commit({.table = table,
                                     .first = first,
                                     .last = last,
                                     .part = static_cast<int>(i + 1),
                                     .parts = static_cast<int>(sessions.size())});
      streams.push_back(std::make_unique<my_load_stream>(*sessions[i], table, statement));
    }
    auto rows = std::make_unique<range_sink>(
        table, sessions, std::make_unique<parallel_streams>(table, std::move(streams)));
    if (last != (entry.per_warehouse ? settings_.last_warehouse : 0)) return rows;
    // The table's last range: its sessions then go to a later round's tables.
    return std::make_unique<sink_then>(std::move(rows),
                                       [this, sessions] { idle_.give_back(sessions); });
  }

  // Each range's rows were committed with its sink.
  void commit_rows() override {}

  void build_keys() override {
    check_keys_step(record_rows(record_settings_query()), record_rows(record_parts_query()));
    // The key script's statements: its ALTER TABLEs (one per table, adding all its keys) and
    // its checks, run side by side in three waves. An ALTER ends with its table to itself,
    // waiting for the queries that read it and holding up those queued behind it, so a table's
    // checks wait for its ALTER; and the ALTERs that add a unique key go first, since other
    // tables' keys reference it. Under the benchmark's rules a lookup index is added by its
    // table's ALTER, which builds it beside order_line's keys, the longest job, and the
    // table's foreign key then uses it.
    std::array<std::vector<std::string>, 3> waves;
    std::vector<std::string> first_tables;
    std::vector<std::string> checks;
    std::string check_table;
    // Without foreign keys, nothing of the key script: its unique key only serves them.
    std::vector<std::string> statements =
        settings_.foreign_keys ? sql_statements(k_schema_mysql_keys) : std::vector<std::string>();
    if (settings_.rules == "tpcc") {
      for (std::string& index : sql_statements(k_schema_tpcc_mysql_indexes)) {
        add_to_alter_of_its_table(std::move(index), statements);
      }
    }
    for (std::string& statement : statements) {
      if (statement.starts_with("CREATE TEMPORARY TABLE")) {
        check_table = std::move(statement);
      } else if (statement.starts_with("ALTER TABLE")) {
        const bool first = statement.find("ADD UNIQUE") != std::string::npos;
        if (first) first_tables.push_back(key_job_table(statement));
        waves[first ? 0 : 1].push_back(std::move(statement));
      } else if (statement.starts_with("INSERT INTO")) {
        checks.push_back(std::move(statement));
      }
    }
    for (std::string& check : checks) {
      const bool altered_first = std::find(first_tables.begin(), first_tables.end(),
                                           key_job_table(check)) != first_tables.end();
      waves[altered_first ? 1 : 2].push_back(std::move(check));
    }
    std::uint64_t steps = waves[0].size() + waves[1].size() + waves[2].size() + 1;
    if (settings_.progress != nullptr) settings_.progress->start_steps(steps);
    control_.execute("USE " + quoted_staging_, "keys");
    // Keys left by an earlier keys step that failed go first, so that the step can run again.
    drop_added_keys();
    const std::vector<my_session*> sessions = key_sessions(budget_, check_table);
    for (std::vector<std::string>& wave : waves) {
      // The checks split once the ALTERs before have built the indexes their ranges read.
      std::vector<std::string> jobs;
      for (std::string& job : wave) {
        if (job.starts_with("ALTER")) {
          jobs.push_back(std::move(job));
          continue;
        }
        std::vector<std::string> pieces = check_pieces(job);
        steps += pieces.size() - 1;
        std::move(pieces.begin(), pieces.end(), std::back_inserter(jobs));
      }
      if (settings_.progress != nullptr) settings_.progress->start_steps(steps);
      wave = std::move(jobs);
      // The ALTERs first and the largest tables first (b's rows against a's: descending), so
      // that the longest jobs start at once.
      std::stable_sort(wave.begin(), wave.end(), [](const std::string& a, const std::string& b) {
        return std::pair(!a.starts_with("ALTER"), rows_per_warehouse(key_job_table(b))) <
               std::pair(!b.starts_with("ALTER"), rows_per_warehouse(key_job_table(a)));
      });
      run_in_parallel(wave.size(), sessions.size(), [&](std::size_t index, std::size_t worker) {
        const std::string name = key_job_name(settings_.table_names.in_sql(wave[index], '\0'));
        if (settings_.progress != nullptr) settings_.progress->start_step(name);
        sessions[worker]->execute(settings_.table_names.in_sql(wave[index], '`'), name);
        if (settings_.progress != nullptr) settings_.progress->finish_step(name);
      });
    }
    move_into_place();
  }

 private:
  // `alter` (an ALTER TABLE of one clause) joined to the ALTER of its table among `statements`,
  // as its first clause, or added to them when there is none.
  static void add_to_alter_of_its_table(std::string alter, std::vector<std::string>& statements) {
    const std::string table = key_job_table(alter);
    for (std::string& statement : statements) {
      if (statement.starts_with("ALTER TABLE") && key_job_table(statement) == table) {
        const std::size_t clauses = statement.find(table) + table.size();
        alter.append(",").append(statement, clauses);
        statement = std::move(alter);
        return;
      }
    }
    statements.push_back(std::move(alter));
  }

  // The LOAD DATA of `table`: nullable columns read into variables, an empty field stored as
  // NULL (LOAD DATA would store 0 or a zero date, with a warning).
  std::string load_statement(const std::string& table) {
    const std::lock_guard lock(sessions_mutex_);
    const auto columns = control_.rows(
        "SELECT column_name, is_nullable FROM information_schema.columns WHERE table_schema = " +
            control_.literal(staging_) +
            " AND table_name = " + control_.literal(settings_.table_names.of(table)) +
            " ORDER BY ordinal_position",
        table);
    std::string fields;
    std::string sets;
    for (const std::vector<std::string>& column : columns) {
      const bool nullable = column[1] == "YES";
      fields += (fields.empty() ? "" : ", ") + std::string(nullable ? "@" : "") + column[0];
      if (nullable) {
        sets += (sets.empty() ? " SET " : ", ") + column[0] + " = NULLIF(@" + column[0] + ", '')";
      }
    }
    return "LOAD DATA LOCAL INFILE 'tpccgen-" + table + "' INTO TABLE " +
           settings_.table_names.identifier(table, '`') +
           " CHARACTER SET ascii FIELDS TERMINATED BY ',' ESCAPED BY '' IGNORE 1 LINES (" + fields +
           ")" + sets;
  }

  // A check split into pieces by ranges of the child's column that the check's ON clause names
  // first, which leads the index the check reads: each piece counts the rows of its range, so
  // that the pieces of a large table's check run side by side.
  std::vector<std::string> check_pieces(const std::string& check) const {
    const std::string table = key_job_table(check);
    const std::uint64_t rows =
        rows_per_warehouse(table) *
        (table == "item" ? 1 : static_cast<std::uint64_t>(std::max(1, settings_.warehouses)));
    const std::uint64_t pieces = std::min<std::uint64_t>(rows / k_rows_per_check_piece, budget_);
    const std::string column = word_after(check, "= c.");
    if (pieces <= 1 || column.empty()) return {check};
    const auto bounds = control_.rows("SELECT MIN(" + quoted_name(column) + "), MAX(" +
                                          quoted_name(column) + ") FROM " +
                                          quoted_name(settings_.table_names.of(table)),
                                      key_job_name(check));
    if (bounds.empty() || bounds.front()[0].empty() || bounds.front()[1].empty()) return {check};
    const long long low = std::stoll(bounds.front()[0]);
    const long long high = std::stoll(bounds.front()[1]);
    const long long width = (high - low) / static_cast<long long>(pieces) + 1;
    std::vector<std::string> split;
    for (long long start = low; start <= high; start += width) {
      std::string piece = check;
      piece.append(" AND c.").append(column).append(" BETWEEN ").append(std::to_string(start));
      piece.append(" AND ").append(std::to_string(std::min(high, start + width - 1)));
      split.push_back(std::move(piece));
    }
    return split;
  }

  // The foreign keys of the staging tables, then every index but their primary keys: all of
  // them were added by the key script (a foreign key's own index among them).
  void drop_added_keys() {
    const std::string staging = control_.literal(staging_);
    for (const std::vector<std::string>& key : control_.rows(
             "SELECT table_name, constraint_name FROM information_schema.table_constraints"
             " WHERE constraint_type = 'FOREIGN KEY' AND table_schema = " +
                 staging,
             "keys")) {
      control_.execute(
          "ALTER TABLE " + quoted_name(key[0]) + " DROP FOREIGN KEY " + quoted_name(key[1]),
          "keys");
    }
    for (const std::vector<std::string>& index :
         control_.rows("SELECT DISTINCT table_name, index_name FROM information_schema.statistics"
                       " WHERE index_name <> 'PRIMARY' AND table_schema = " +
                           staging,
                       "keys")) {
      control_.execute(
          "ALTER TABLE " + quoted_name(index[0]) + " DROP INDEX " + quoted_name(index[1]), "keys");
    }
  }

  // One range of a table's rows: once they are in, its sessions commit them with the record's
  // row for them.
  class range_sink final : public table_sink {
   public:
    range_sink(std::string table, std::vector<my_session*> sessions,
               std::unique_ptr<parallel_streams> rows)
        : table_(std::move(table)), sessions_(std::move(sessions)), rows_(std::move(rows)) {}

    void write_header(std::string_view header) override { rows_->write_header(header); }
    void write(const char* data, std::size_t size) override { rows_->write(data, size); }
    void commit() override {
      rows_->commit();
      for (my_session* session : sessions_) session->commit(table_);
    }

   private:
    std::string table_;
    std::vector<my_session*> sessions_;
    std::unique_ptr<parallel_streams> rows_;
  };

  // A table's sessions, taken by its first range (ones an earlier round's table gave back, or
  // new ones) and used by the next ranges in turn.
  std::vector<my_session*> table_sessions(const table_entry& entry) {
    const std::string table(entry.name);
    const std::size_t t = table_index(entry);
    {
      const std::lock_guard lock(sessions_mutex_);
      if (!table_sessions_[t].empty()) return table_sessions_[t];
    }
    std::vector<my_session*> sessions;
    for (std::size_t i = plan_.sessions[t]; i > 0; --i) {
      my_session* session = idle_.take();
      if (session == nullptr) {
        session = &new_session();
        session->execute("USE " + quoted_staging_, table);
        session->execute("SET autocommit = 0, foreign_key_checks = 0", table);
      }
      sessions.push_back(session);
    }
    const std::lock_guard lock(sessions_mutex_);
    table_sessions_[t] = sessions;
    return sessions;
  }

  // The one statement that puts the tables in place: under --replace, the same RENAME TABLE
  // moves the old tables out into a database of their own, dropped after, so that the
  // database never lacks them (a failure, a kill or a crash leaves either set in place). Not
  // into the staging database: a table's foreign keys keep their names when it moves, and
  // the new tables' keys have the same names.
  void move_into_place() {
    const std::string step = "move into " + target_.database;
    if (settings_.progress != nullptr) settings_.progress->start_step(step);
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
        control_.execute("CREATE DATABASE " + quoted_replaced, step);
      } catch (const load_error& error) {
        throw load_error(std::string(error.what()) + " (--replace moves the old tables out " +
                         "through the database " + target_.database + k_replaced_suffix + ")");
      }
      for (const std::string& table : old_tables) {
        rename(quoted_target_ + "." + quoted_name(table), quoted_replaced + "." + quoted_name(table));
      }
    }
    for (const table_entry& table : k_tables) {
      const std::string name = settings_.table_names.identifier(table.name, '`');
      rename(quoted_staging_ + "." + name, quoted_target_ + "." + name);
    }
    control_.execute(renames, step);
    published_ = true;
    drop_database(quoted_staging_, step);
    if (!old_tables.empty()) drop_database(quoted_replaced, step);
    if (settings_.progress != nullptr) settings_.progress->finish_step(step);
  }

  // Drops a database if it exists, whatever foreign keys its tables have among them.
  void drop_database(const std::string& quoted, const std::string& step) const {
    control_.execute("SET foreign_key_checks = 0", step);
    control_.execute("DROP DATABASE IF EXISTS " + quoted, step);
    control_.execute("SET foreign_key_checks = 1", step);
  }

  // A foreign key of another table into one of the old tables would be left pointing at a
  // table that is gone: the load fails, as it does where the server refuses the drop.
  void refuse_references_to_old_tables(const std::string& step) const {
    const std::string names = settings_.table_names.as_sql_list();
    const auto references = control_.rows(
        "SELECT constraint_schema, table_name, constraint_name FROM"
        " information_schema.referential_constraints WHERE unique_constraint_schema = " +
            control_.literal(target_.database) + " AND referenced_table_name IN (" + names +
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

  // Sessions for the keys: the ones the rows came through, then new ones; each with its own
  // temporary table for the checks' counts.
  std::vector<my_session*> key_sessions(std::size_t count, const std::string& check_table) {
    std::vector<my_session*> sessions;
    {
      const std::lock_guard lock(sessions_mutex_);
      for (const std::unique_ptr<my_session>& session : sessions_) {
        if (sessions.size() < count) sessions.push_back(session.get());
      }
    }
    while (sessions.size() < count) sessions.push_back(&new_session());
    for (my_session* session : sessions) {
      session->execute("USE " + quoted_staging_, "keys");
      session->execute("SET autocommit = 1, foreign_key_checks = 0", "keys");
      if (!check_table.empty()) {
        session->execute(settings_.table_names.in_sql(check_table, '`'), "keys");
      }
    }
    return sessions;
  }

  // The sessions the load may open beside this one: the fewest that the server (two kept
  // free for others) and the user's MAX_USER_CONNECTIONS leave. Below one, the load fails
  // here, before anything is created, unless it only creates the tables.
  std::size_t available_sessions() const {
    const auto limits = control_.rows(
        "SELECT @@max_connections, @@max_user_connections, (SELECT count(*) FROM"
        " information_schema.processlist WHERE user = SUBSTRING_INDEX(CURRENT_USER(), '@', 1))",
        "connect");
    const auto connected = control_.rows("SHOW GLOBAL STATUS LIKE 'Threads_connected'", "connect");
    if (limits.empty() || connected.empty() || connected.front().size() < 2) {
      throw load_error(
          "connect: the server did not tell its max_connections and Threads_connected");
    }
    const long server_free = std::stol(limits.front()[0]) - std::stol(connected.front()[1]);
    long available = server_free - 2;
    std::string reason = "the server has " + std::to_string(std::max(0L, server_free)) +
                         " free (max_connections less those in use), 2 of them kept for others";
    const long user_limit = std::stol(limits.front()[1]);
    const long user_in_use = std::stol(limits.front()[2]);
    if (user_limit > 0 && user_limit - user_in_use < available) {
      available = user_limit - user_in_use;
      reason = "the user's MAX_USER_CONNECTIONS is " + std::to_string(user_limit) + ", with " +
               std::to_string(user_in_use) + " in use";
    }
    return checked_available_sessions(available, reason, settings_.steps);
  }

  // The database's lock, alone, for a run that creates the tables; no shared slot may be held.
  void take_load_lock() const {
    const std::string name = load_lock_name(target_.database);
    bool alone = took_lock(control_, name, 0, "create");
    if (alone) {
      std::string slots_free;
      for (std::size_t slot = 0; slot < k_shared_slots; ++slot) {
        slots_free += (slots_free.empty() ? "SELECT " : " AND ") + std::string("IS_FREE_LOCK(") +
                      control_.literal(shared_slot_name(target_.database, slot)) + ")";
      }
      const auto free = control_.rows(slots_free, "create");
      alone = !free.empty() && free.front()[0] == "1";
      if (!alone) control_.execute("DO RELEASE_LOCK(" + control_.literal(name) + ")", "create");
    }
    if (!alone) {
      throw load_error(target_.database + ": another load into this database is running");
    }
  }

  // A shared slot of the database's lock for a run of the later steps; no run that creates
  // the tables may hold the lock.
  void take_shared_slot() const {
    std::string slot_name;
    for (std::size_t slot = 0; slot < k_shared_slots && slot_name.empty(); ++slot) {
      const std::string name = shared_slot_name(target_.database, slot);
      if (took_lock(control_, name, 0, "connect")) slot_name = name;
    }
    if (slot_name.empty()) {
      throw load_error(target_.database + ": " + std::to_string(k_shared_slots) +
                       " loads into this database are running already");
    }
    const auto free = control_.rows(
        "SELECT IS_FREE_LOCK(" + control_.literal(load_lock_name(target_.database)) + ")",
        "connect");
    if (free.empty() || free.front()[0] != "1") {
      throw load_error(target_.database + ": a load into this database is creating its tables");
    }
  }

  my_session& new_session() {
    auto session = std::make_unique<my_session>(target_);
    const std::lock_guard lock(sessions_mutex_);
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }

  // A run with --resume and the create step goes on with the staging database, under the lock a
  // create step takes, from what its record holds.
  void resume_staging() {
    require_staging("create");
    check_rows_step(record_rows(record_settings_query()), record_rows(record_parts_query()),
                    settings_);
    if (has_step(settings_.steps, load_step::rows)) resume_from_record();
    if (has_step(settings_.steps, load_step::keys)) {
      created_staging_ = true;
      set_signal_cleanup([this] { drop_staging_on_signal(); });
    }
  }

  // Takes out what the record does not hold of this run's warehouses, then keeps the record's
  // ranges, which the rows step skips. Each statement commits on its own: run again, they take
  // out the same.
  void resume_from_record() {
    const std::vector<committed_part> parts = parts_from_rows(record_rows(record_parts_query()));
    for (const std::string& statement :
         resume_cleanup_sql(parts, settings_.first_warehouse, settings_.last_warehouse)) {
      control_.execute(settings_.table_names.in_sql(statement, '`'), "resume");
    }
    resumed_ = parts_from_rows(record_rows(record_parts_query()));
  }

  bool database_exists(const std::string& name) const {
    return !control_
                .rows("SELECT 1 FROM information_schema.schemata WHERE schema_name = " +
                          control_.literal(name),
                      "connect")
                .empty();
  }

  void require_staging(const std::string& step) const {
    if (!database_exists(staging_)) {
      if (settings_.resume) {
        throw load_error(step + ": nothing to resume: no staging database " + staging_);
      }
      throw load_error(step + ": no staging database " + staging_ +
                       ": run --load-step create first");
    }
  }

  // The rows of a query on the staging database's record; a staging database without one was
  // not made by a create step of this version.
  std::vector<std::vector<std::string>> record_rows(const std::string& query) const {
    if (control_
            .rows("SELECT 1 FROM information_schema.tables WHERE table_schema = " +
                      control_.literal(staging_) + " AND table_name = '" + k_record_settings_table +
                      "'",
                  "connect")
            .empty()) {
      throw load_error(staging_ +
                       ": the staging database holds no load record: run --load-step create again");
    }
    control_.execute("USE " + quoted_staging_, "connect");
    return control_.rows(query, "connect");
  }

  // Which of the nine tables exist in the target database.
  std::vector<std::string> existing_tables(const std::string& step) const {
    std::vector<std::vector<std::string>> rows =
        control_.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = " +
                          control_.literal(target_.database) + " AND table_name IN (" +
                          settings_.table_names.as_sql_list() + ") ORDER BY table_name",
                      step);
    std::vector<std::string> names(rows.size());
    std::transform(rows.begin(), rows.end(), names.begin(),
                   [](std::vector<std::string>& row) { return std::move(row[0]); });
    return names;
  }

  void refuse_existing_tables() const {
    std::string list;
    for (const std::string& table : existing_tables("create")) {
      list += (list.empty() ? "" : ", ") + table;
    }
    if (list.empty()) return;
    throw load_error(target_.database + ": the tables exist already (" + list +
                     "); --replace drops them once the new ones are loaded");
  }

  // On the signal thread: the sessions are cut so that their locks go, then a session of its
  // own drops the staging database.
  void drop_staging_on_signal() {
    {
      const std::lock_guard lock(sessions_mutex_);
      for (const std::unique_ptr<my_session>& session : sessions_) session->break_off();
    }
    control_.break_off();
    // The cut session's lock goes with it; the database is dropped under the lock, so that a
    // load that started meanwhile keeps its own.
    const my_session cleanup(target_);
    if (!took_lock(cleanup, load_lock_name(target_.database), 10, "cleanup")) return;
    cleanup.execute("SET lock_wait_timeout = 10", "cleanup");
    cleanup.execute("DROP DATABASE IF EXISTS " + quoted_staging_, "cleanup");
  }

  const load_settings settings_;
  const mysql_target target_;
  my_session control_;
  const std::string staging_;
  const std::string quoted_target_;
  const std::string quoted_staging_;
  session_plan plan_;
  std::size_t budget_ = 1;
  idle_sessions<my_session> idle_;
  std::mutex sessions_mutex_;
  std::vector<std::unique_ptr<my_session>> sessions_;
  std::array<std::vector<my_session*>, k_table_count> table_sessions_;  // by k_tables
  bool created_staging_ = false;
  bool published_ = false;
};

}  // namespace

std::unique_ptr<database_load> open_mysql_load(const load_settings& settings) {
  return std::make_unique<mysql_load>(settings);
}

}  // namespace tpccgen
