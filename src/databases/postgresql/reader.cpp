#include "databases/postgresql/reader.h"

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "databases/postgresql/connection.h"
#include "databases/postgresql/type_oids.h"
#include "load/load_error.h"

namespace tpccgen {

namespace {

value_kind kind_of_type(Oid type) {
  using namespace pg_type_oid;
  switch (type) {
    case k_int2:
    case k_int4:
    case k_int8:
      return value_kind::integer;
    case k_float4:
    case k_float8:
      return value_kind::real;
    case k_numeric:
      return value_kind::decimal;
    case k_bpchar:
      return value_kind::padded_text;
    case k_timestamp:
    case k_timestamptz:
    case k_date:
      return value_kind::date;
    default:
      return value_kind::text;
  }
}

// SQLSTATEs of a hot standby's conflicts with recovery that reading again may get past: a lock
// or a snapshot the replay needed (serialization_failure), a buffer pin (deadlock_detected).
bool cancelled_by_recovery(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr &&
         (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
}

// How a standby's FATAL error names a session it ended for a conflict with recovery (in the
// server's English messages).
constexpr std::string_view k_ended_by_recovery = "terminating connection due to conflict with recovery";

// The server's message with its detail and hint, for a read it cancelled.
std::string full_message(const PGresult* result) {
  std::string message = pg_one_line(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
  if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
    message += "; DETAIL: " + pg_one_line(detail);
  }
  if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT)) {
    message += "; HINT: " + pg_one_line(hint);
  }
  return message;
}

struct result_free {
  void operator()(PGresult* result) const { PQclear(result); }
};
using result_ptr = std::unique_ptr<PGresult, result_free>;

// One read-only session.
class read_session {
 public:
  explicit read_session(const std::string& target) {
    connection_ = pg_connect(target);
    // The shortest exact form of reals and ISO dates, whatever the server's defaults; no
    // statement limit for the long reads; nothing written.
    execute(
        "SET extra_float_digits = 1; SET DateStyle = 'ISO, YMD'; SET statement_timeout = 0;"
        " SET idle_in_transaction_session_timeout = 0;"
        " BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY",
        "connect");
  }
  ~read_session() { PQfinish(connection_); }
  read_session(const read_session&) = delete;
  read_session& operator=(const read_session&) = delete;

  PGconn* get() const { return connection_; }

  result_ptr execute(const std::string& sql, const std::string& step) const {
    result_ptr result(PQexec(connection_, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_OUT) {
      fail(step, result.get());
    }
    return result;
  }

  // Throws the failure `result` reports: read_cancelled for a standby's conflict with
  // recovery, with all the server said of it. A standby whose cancel did not take ends the
  // session instead, with no result to read its SQLSTATE from: the conflict is known by the
  // server's words, and a new session reads the table again.
  [[noreturn]] void fail(const std::string& step, const PGresult* result) const {
    if (cancelled_by_recovery(result)) throw read_cancelled(step + ": " + full_message(result));
    const std::string said = message(result);
    if (ended_by_recovery(said)) throw read_cancelled(step + ": " + said);
    throw load_error(step + ": " + said);
  }

  // Whether the session is gone, ended by the standby for a conflict with recovery that
  // `message` names.
  bool ended_by_recovery(const std::string& message) const {
    return PQstatus(connection_) == CONNECTION_BAD &&
           message.find(k_ended_by_recovery) != std::string::npos;
  }

  std::string message(const PGresult* result) const {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return primary != nullptr ? pg_one_line(primary) : pg_one_line(PQerrorMessage(connection_));
  }

 private:
  PGconn* connection_ = nullptr;
};

// A table's rows from COPY ... TO STDOUT, text format: fields split at tabs, "\N" a NULL,
// backslash escapes decoded.
class copy_rows final : public row_reader {
 public:
  copy_rows(std::unique_ptr<read_session> session, std::string table, std::vector<value_kind> kinds)
      : session_(std::move(session)), table_(std::move(table)), kinds_(std::move(kinds)) {}
  ~copy_rows() override { PQfreemem(line_); }
  copy_rows(const copy_rows&) = delete;
  copy_rows& operator=(const copy_rows&) = delete;

  bool next(row_fields& row) override {
    PQfreemem(line_);
    line_ = nullptr;
    const int size = PQgetCopyData(session_->get(), &line_, 0);
    if (size == -1) {
      const result_ptr result(PQgetResult(session_->get()));
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) session_->fail(table_, result.get());
      return false;
    }
    if (size < 0) {
      const std::string message = pg_one_line(PQerrorMessage(session_->get()));
      if (session_->ended_by_recovery(message)) throw read_cancelled(table_ + ": " + message);
      throw load_error(table_ + ": " + message);
    }
    split(std::string_view(line_, static_cast<std::size_t>(size)), row);
    return true;
  }
  value_kind kind(std::size_t column) const override {
    return column < kinds_.size() ? kinds_[column] : value_kind::text;
  }

 private:
  void split(std::string_view line, row_fields& row) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    row.clear();
    if (line.find('\\') == std::string_view::npos) {
      for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        row.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) return;
        start = tab + 1;
      }
    }
    // Escapes: the fields are decoded into decoded_, and cut once it no longer moves.
    decoded_.clear();
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<bool> nulls;
    std::size_t start = 0;
    bool null = false;
    for (std::size_t at = 0; at <= line.size(); ++at) {
      if (at == line.size() || line[at] == '\t') {
        spans.emplace_back(start, decoded_.size() - start);
        nulls.push_back(null);
        start = decoded_.size();
        null = false;
        continue;
      }
      if (line[at] != '\\' || at + 1 == line.size()) {
        decoded_ += line[at];
        continue;
      }
      const char escaped = line[++at];
      switch (escaped) {
        case 'N': null = true; break;
        case 't': decoded_ += '\t'; break;
        case 'n': decoded_ += '\n'; break;
        case 'r': decoded_ += '\r'; break;
        case 'b': decoded_ += '\b'; break;
        case 'f': decoded_ += '\f'; break;
        case 'v': decoded_ += '\v'; break;
        default: decoded_ += escaped; break;
      }
    }
    for (std::size_t field = 0; field < spans.size(); ++field) {
      row.push_back(nulls[field] ? k_null_field
                                 : std::string_view(decoded_).substr(spans[field].first,
                                                                     spans[field].second));
    }
  }

  std::unique_ptr<read_session> session_;
  std::string table_;
  std::vector<value_kind> kinds_;
  char* line_ = nullptr;
  std::string decoded_;
};

class postgresql_reader final : public database_reader {
 public:
  explicit postgresql_reader(std::string target)
      : target_(std::move(target)), session_(std::make_unique<read_session>(target_)) {}

  std::unique_ptr<row_reader> select_rows(const std::string& name,
                                          const std::string& select) override {
    auto session = std::make_unique<read_session>(target_);
    // The types, and whether the table is there, from the statement's description.
    result_ptr described(PQprepare(session->get(), "", select.c_str(), 0, nullptr));
    if (PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
      const char* state = PQresultErrorField(described.get(), PG_DIAG_SQLSTATE);
      if (state != nullptr && std::string_view(state) == "42P01") return nullptr;
      session->fail(name, described.get());
    }
    described.reset(PQdescribePrepared(session->get(), ""));
    if (PQresultStatus(described.get()) != PGRES_COMMAND_OK) session->fail(name, described.get());
    std::vector<value_kind> kinds;
    kinds.reserve(static_cast<std::size_t>(PQnfields(described.get())));
    for (int field = 0; field < PQnfields(described.get()); ++field) {
      kinds.push_back(kind_of_type(PQftype(described.get(), field)));
    }
    session->execute("COPY (" + select + ") TO STDOUT", name);
    return std::make_unique<copy_rows>(std::move(session), name, std::move(kinds));
  }

  query_outcome run_query(const std::string& query) override {
    const result_ptr result = session_->execute(query, "consistency");
    query_outcome outcome{static_cast<std::uint64_t>(PQntuples(result.get())), {}};
    if (outcome.rows == 0) return outcome;
    for (int field = 0; field < PQnfields(result.get()); ++field) {
      if (field > 0) outcome.first += std::string(", ") + PQfname(result.get(), field) + " ";
      outcome.first +=
          PQgetisnull(result.get(), 0, field) != 0 ? "NULL" : PQgetvalue(result.get(), 0, field);
    }
    return outcome;
  }

  std::string description() const override {
    return std::string("postgresql database ") + PQdb(session_->get());
  }

 private:
  std::string target_;
  std::unique_ptr<read_session> session_;
};

}  // namespace

std::unique_ptr<database_reader> open_postgresql_reader(const std::string& target) {
  return std::make_unique<postgresql_reader>(target);
}

}  // namespace tpccgen
