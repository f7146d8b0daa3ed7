#include "databases/mysql/session.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "databases/mysql/cluster.h"
#include "load/load_error.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

// The server's warning for a row whose primary key is in the table already (ER_DUP_ENTRY).
constexpr const char* k_duplicate_key_warning = "1062";

// How many times a statement that the server ended as a deadlock is run, at most.
constexpr int k_deadlock_attempts = 8;

// One connection.
class my_session final : public server_session {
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
      const std::string message = "connect: " + std::string(mysql_error(connection_));
      const unsigned int error = mysql_errno(connection_);
      mysql_close(connection_);
      if (error == ER_CON_COUNT_ERROR || error == ER_TOO_MANY_USER_CONNECTIONS) {
        throw connection_refused(message);
      }
      throw load_error(message);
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
    in_cluster_ = read_cluster_writes(connection_);
  }
  ~my_session() override { mysql_close(connection_); }

  MYSQL* get() const { return connection_; }
  bool in_cluster() const { return in_cluster_; }
  void retry_deadlocks() { retry_deadlocks_ = true; }

  // An ALTER TABLE is a transaction of its own, which the server undoes whole when it ends it
  // as a deadlock: ALTERs that add foreign keys side by side write the same dictionary
  // records, and one of them can be ended so; a Galera cluster also ends the statements of
  // other sessions that read a table one of its ALTERs changes. Such an ALTER is run again,
  // and so is any statement of a session that runs each on its own (retry_deadlocks()).
  void execute(const std::string& sql, const std::string& step) override {
    MYSQL_RES* result = run(sql, step);
    if (result != nullptr) mysql_free_result(result);
  }

  text_rows rows(const std::string& sql, const std::string& step) override {
    MYSQL_RES* result = run(sql, step);
    if (result == nullptr) return {};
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

  std::string literal(const std::string& text) override {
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
      case ER_LOCK_WAIT_TIMEOUT:
        // A rows session (its step is its table) waits on a row only when another load sends
        // the same warehouses.
        if (std::any_of(std::begin(k_tables), std::end(k_tables),
                        [&](const table_entry& table) { return table.name == step; })) {
          throw load_error(message + ": another load is sending rows of the same warehouses");
        }
        throw load_error(message);
      default:
        throw load_error(message);
    }
  }

  // Cuts the connection: the server then ends the session and rolls its transaction back.
  void break_off() override {
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  // Runs `sql`, run again after a deadlock where that is safe; its stored result, if any.
  MYSQL_RES* run(const std::string& sql, const std::string& step) {
    const bool again = retry_deadlocks_ || sql.starts_with("ALTER TABLE");
    for (int attempt = 1;; ++attempt) {
      if (mysql_real_query(connection_, sql.data(), sql.size()) == 0) {
        MYSQL_RES* result = mysql_store_result(connection_);
        if (mysql_errno(connection_) == 0) return result;
      }
      if (!again || mysql_errno(connection_) != ER_LOCK_DEADLOCK ||
          attempt == k_deadlock_attempts) {
        fail(step);
      }
      // The statement that ended it is likely still running: a moment for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
  }

  MYSQL* connection_ = nullptr;
  int socket_ = -1;
  bool in_cluster_ = false;
  bool retry_deadlocks_ = false;
};

// One session's LOAD DATA LOCAL of part of a table's rows: the client library asks for the
// "file" through the handler below, which hands it the header and then the queue's blocks.
class my_load_stream final : public row_stream {
 public:
  my_load_stream(my_session& session, std::string table, std::string statement,
                 const write_set_room& room)
      : session_(session),
        table_(std::move(table)),
        statement_(std::move(statement)),
        room_(room),
        rows_left_(room.rows),
        bytes_left_(room.bytes) {}

  void run(const std::string& header, block_queue& blocks) override {
    header_ = &header;
    blocks_ = &blocks;
    mysql_set_local_infile_handler(session_.get(), &my_load_stream::open_file,
                                   &my_load_stream::read_file, &my_load_stream::close_file,
                                   &my_load_stream::file_error, this);
    const bool sent = mysql_real_query(session_.get(), statement_.data(), statement_.size()) == 0;
    if (over_limit_) {
      throw load_error(table_ + ": a range of its rows does not fit the transactions of its" +
                       " sessions under the server's " + limits_text(room_) +
                       ": a smaller --load-range, or more sessions (--jobs)");
    }
    if (blocks.aborted()) return;
    if (!sent) session_.fail(table_);
    // With LOCAL the server turns bad values, short or long rows and duplicates into
    // warnings and loads the rows anyway: any warning fails the load.
    if (mysql_warning_count(session_.get()) != 0) {
      const auto warnings = session_.rows("SHOW WARNINGS LIMIT 1", table_);
      if (!warnings.empty() && warnings.front().size() >= 3) {
        // The staging tables have their primary keys: the rows of these warehouses are in,
        // which the record's check before any row was sent did not see yet.
        const std::string cause =
            warnings.front()[1] == k_duplicate_key_warning
                ? ": the rows were committed by another load meanwhile: two rows steps over the"
                  " same warehouses ran at once; this one stops, the rows committed stay"
                : "";
        throw load_error(table_ + ": " + warnings.front()[0] + " " + warnings.front()[1] + ": " +
                         warnings.front()[2] + cause);
      }
      throw load_error(table_ + ": the load gave warnings");
    }
  }

 private:
  static int open_file(void** state, const char*, void* self) {
    *state = self;
    return 0;
  }

  // Fills `buffer` from the header, then the blocks; 0 at the end, -1 once the queue aborted
  // or the transaction's room is used up with blocks still to come.
  static int read_file(void* state, char* buffer, unsigned int size) {
    auto* self = static_cast<my_load_stream*>(state);
    while (self->offset_ == self->current().size()) {
      if (!self->next_block()) return self->blocks_->aborted() || self->over_limit_ ? -1 : 0;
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

  // The next block, while one comes and fits the transaction's room.
  bool next_block() {
    if (header_sent_) blocks_->recycle(std::move(block_));
    header_sent_ = true;
    std::optional<std::vector<char>> block;
    if (room_.limited()) {
      std::uint64_t rows = 0;
      block = blocks_->pop_within(rows_left_, bytes_left_, rows, over_limit_);
      if (block) {
        rows_left_ -= rows;
        bytes_left_ -= block->size();
      }
    } else {
      block = blocks_->pop();
    }
    block_ = block ? std::move(*block) : std::vector<char>();
    offset_ = 0;
    return block.has_value();
  }

  my_session& session_;
  std::string table_;
  std::string statement_;
  write_set_room room_;
  std::uint64_t rows_left_;
  std::uint64_t bytes_left_;
  bool over_limit_ = false;  // the room was used up with blocks still to come
  const std::string* header_ = nullptr;
  block_queue* blocks_ = nullptr;
  std::vector<char> block_;
  bool header_sent_ = false;
  std::size_t offset_ = 0;
};

}  // namespace

std::unique_ptr<server_session> connect_mysql(const mysql_target& target) {
  return std::make_unique<my_session>(target);
}

unsigned mysql_error_number(server_session& session) {
  return mysql_errno(static_cast<my_session&>(session).get());
}

bool mysql_in_cluster(const server_session& session) {
  return static_cast<const my_session&>(session).in_cluster();
}

void mysql_retry_deadlocks(server_session& session) {
  static_cast<my_session&>(session).retry_deadlocks();
}

std::unique_ptr<row_stream> mysql_load_stream(server_session& session, std::string table,
                                              std::string statement, const write_set_room& room) {
  return std::make_unique<my_load_stream>(static_cast<my_session&>(session), std::move(table),
                                          std::move(statement), room);
}

}  // namespace tpccgen
