#include "databases/postgresql/session.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "databases/postgresql/binary_rows.h"
#include "databases/postgresql/connection.h"
#include "load/load_error.h"

namespace tpccgen {

namespace {

// How long a commit waits for a synchronous standby before the load says so.
constexpr std::chrono::seconds k_commit_wait_said{5};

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
// server lacks a resource (class 53: the disk full, too many connections). A failure that the
// server sent no error for may be the connection gone while it still looks open: a statement
// whose sending failed, as the server had closed the connection, fails before anything is read
// from it, and reading then tells.
[[noreturn]] void throw_failure(const std::string& step, const PGresult* result,
                                PGconn* connection) {
  const std::string message = step + ": " + result_message(result, connection);
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view code = state != nullptr ? state : "";
  const bool gone = PQstatus(connection) == CONNECTION_BAD ||
                    (code.empty() && PQconsumeInput(connection) == 0);
  if (gone || code.starts_with("08") || code.starts_with("57P")) {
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

// The first server version that checks, during a statement, that its client is still there.
constexpr int k_first_version_checking_clients = 140000;

// One connection.
class pg_session final : public server_session {
 public:
  explicit pg_session(const std::string& target) {
    connection_ = pg_connect(target);
    cancel_ = PQgetCancel(connection_);
    socket_ = PQsocket(connection_);
    backend_ = PQbackendPID(connection_);
    // A load's statements run long and its sessions wait by design (a table's sessions stay
    // idle in their transaction until every table is in): timeouts meant for the server's
    // interactive clients are lifted, first thing, for these sessions only.
    run("SET statement_timeout = 0; SET lock_timeout = 0;"
        " SET idle_in_transaction_session_timeout = 0",
        "connect");
    run("SET client_min_messages = warning", "connect");
    // A killed client's statement would run on to its end (an index build, a key's check),
    // holding its locks: the server looks for the client every second and ends it once gone.
    if (PQserverVersion(connection_) >= k_first_version_checking_clients) {
      run("SET client_connection_check_interval = '1s'", "connect");
    }
    const result_ptr commits = run(
        "SELECT current_setting('synchronous_standby_names'),"
        " current_setting('synchronous_commit') NOT IN ('off', 'local')",
        "connect");
    if (PQntuples(commits.get()) == 1 && std::string_view(PQgetvalue(commits.get(), 0, 1)) == "t") {
      synchronous_standbys_ = PQgetvalue(commits.get(), 0, 0);
    }
  }
  ~pg_session() override {
    if (cancel_ != nullptr) PQfreeCancel(cancel_);
    PQfinish(connection_);
  }
  PGconn* get() const { return connection_; }

  void commit_without_standbys(const std::string& step) {
    run("SET synchronous_commit = off", step);
    synchronous_standbys_.clear();
  }

  // Ends a transaction left open or failed; quietly, as the connection may be gone.
  void roll_back() const {
    if (PQtransactionStatus(connection_) == PQTRANS_INTRANS ||
        PQtransactionStatus(connection_) == PQTRANS_INERROR) {
      PQclear(PQexec(connection_, "ROLLBACK"));
    }
  }

  void execute(const std::string& sql, const std::string& step) override { run(sql, step); }

  text_rows rows(const std::string& sql, const std::string& step) override {
    const result_ptr result = run(sql, step);
    text_rows all;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      std::vector<std::string> fields;
      fields.reserve(static_cast<std::size_t>(PQnfields(result.get())));
      for (int field = 0; field < PQnfields(result.get()); ++field) {
        fields.emplace_back(PQgetvalue(result.get(), row, field));
      }
      all.push_back(std::move(fields));
    }
    return all;
  }

  std::string literal(const std::string& text) override {
    char* quoted = PQescapeLiteral(connection_, text.data(), text.size());
    if (quoted == nullptr) throw load_error("create: " + pg_one_line(PQerrorMessage(connection_)));
    std::string literal = quoted;
    PQfreemem(quoted);
    return literal;
  }

  void break_off() override {
    if (cancel_ != nullptr) {
      std::array<char, 256> ignored{};
      PQcancel(cancel_, ignored.data(), static_cast<int>(ignored.size()));
    }
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }
  long server_process() const override { return backend_; }

 private:
  // The commit `sql`'s result, as PQexec() gives it. One that has waited a while, as a commit
  // does that waits for a standby that is down, is said on stderr, and so is its end.
  PGresult* committed(const std::string& sql, const std::string& step) const {
    if (PQsendQuery(connection_, sql.c_str()) == 0) return nullptr;
    const auto started = std::chrono::steady_clock::now();
    const auto waited = [&] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                              started)
          .count();
    };
    bool said = false;
    while (PQisBusy(connection_) != 0) {
      pollfd socket{PQsocket(connection_), POLLIN, 0};
      const int ready = ::poll(&socket, 1, 500);
      if ((ready < 0 && errno != EINTR) || (ready > 0 && PQconsumeInput(connection_) == 0)) break;
      if (!said && waited() >= k_commit_wait_said.count()) {
        std::fprintf(stderr,
                     "tpccgen: %s: the commit has waited %lld s for a synchronous standby"
                     " (synchronous_standby_names is '%s'); it goes on once one confirms it:"
                     " is a standby down? Ctrl-C stops the load\n",
                     step.c_str(), static_cast<long long>(waited()), synchronous_standbys_.c_str());
        said = true;
      }
    }
    PGresult* last = nullptr;
    while (PGresult* next = PQgetResult(connection_)) {
      PQclear(last);
      last = next;
    }
    if (said && PQresultStatus(last) == PGRES_COMMAND_OK) {
      std::fprintf(stderr, "tpccgen: %s: a standby confirmed the commit after %lld s\n",
                   step.c_str(), static_cast<long long>(waited()));
    }
    return last;
  }

  PGconn* connection_ = nullptr;
  PGcancel* cancel_ = nullptr;
  int socket_ = -1;
  long backend_ = 0;  // the server process of this session
  // The server's synchronous_standby_names when this session's commits wait for them; empty
  // when they do not.
  std::string synchronous_standbys_;

  // Runs `sql`; throws unless it succeeds. A commit that waits for synchronous standbys is
  // watched (committed()).
  result_ptr run(const std::string& sql, const std::string& step) const {
    result_ptr result(!synchronous_standbys_.empty() && sql == "COMMIT"
                          ? committed(sql, step)
                          : PQexec(connection_, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
      throw_failure(step, result.get(), connection_);
    }
    return result;
  }
};

// One session's COPY of part of a table's rows in the binary format, inside the transaction
// the session is in. `table` names it in messages, `identifier` in SQL.
class pg_copy_stream final : public row_stream {
 public:
  pg_copy_stream(pg_session& session, std::string table, std::string identifier,
                 std::shared_ptr<const pg_binary_rows> rows, bool frozen)
      : session_(session),
        table_(std::move(table)),
        identifier_(std::move(identifier)),
        rows_(std::move(rows)),
        frozen_(frozen) {}

  void run(const std::string& header, block_queue& blocks) override {
    try {
      rows_->check_header(header);
    } catch (const std::invalid_argument& error) {
      throw load_error(table_ + ": " + error.what());
    }
    PGconn* connection = session_.get();
    session_.execute(
        "COPY " + identifier_ + " FROM STDIN (FORMAT binary" + (frozen_ ? ", FREEZE)" : ")"),
        table_);
    bool sent = put(connection, pg_binary_rows::header().data(), pg_binary_rows::header().size());
    std::vector<char> converted;
    std::string failure;  // why a block's rows could not be converted
    while (sent) {
      std::optional<std::vector<char>> block = blocks.pop();
      if (!block) break;
      std::size_t size = 0;
      try {
        size = rows_->convert({block->data(), block->size()}, converted);
      } catch (const std::invalid_argument& error) {
        failure = error.what();
        break;
      }
      blocks.recycle(std::move(*block));
      sent = put(connection, converted.data(), size);
    }
    // Ending the COPY with an error message makes the server throw its rows away.
    const bool aborted = sent && (blocks.aborted() || !failure.empty());
    if (sent && !aborted) {
      sent = put(connection, pg_binary_rows::trailer().data(), pg_binary_rows::trailer().size());
    }
    // A COPY that could not be ended reports why as its result.
    if (sent) PQputCopyEnd(connection, aborted ? "stopped" : nullptr);
    const result_ptr result(PQgetResult(connection));
    while (result_ptr rest{PQgetResult(connection)}) {
    }
    if (!failure.empty()) throw load_error(table_ + ": " + failure);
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
  std::shared_ptr<const pg_binary_rows> rows_;
  bool frozen_;
};

}  // namespace

std::string postgresql_identifier(server_session& session, const std::string& name) {
  PGconn* connection = static_cast<pg_session&>(session).get();
  char* quoted = PQescapeIdentifier(connection, name.data(), name.size());
  if (quoted == nullptr) throw load_error("connect: " + pg_one_line(PQerrorMessage(connection)));
  std::string text = quoted;
  PQfreemem(quoted);
  return text;
}

std::unique_ptr<server_session> connect_postgresql(const std::string& target) {
  return std::make_unique<pg_session>(target);
}

void postgresql_commit_without_standbys(server_session& session, const std::string& step) {
  static_cast<pg_session&>(session).commit_without_standbys(step);
}

void postgresql_roll_back(server_session& session) {
  static_cast<pg_session&>(session).roll_back();
}

std::unique_ptr<row_stream> postgresql_copy_stream(server_session& session, std::string table,
                                                   std::string identifier,
                                                   std::shared_ptr<const pg_binary_rows> rows,
                                                   bool frozen) {
  return std::make_unique<pg_copy_stream>(static_cast<pg_session&>(session), std::move(table),
                                          std::move(identifier), std::move(rows), frozen);
}

}  // namespace tpccgen
