#include "databases/mysql/reader.h"

#include <mysql.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "databases/mysql/cluster.h"
#include "databases/mysql/load.h"
#include "load/load_error.h"

namespace tpccgen {

namespace {

// The kind of each column type that is not text.
constexpr std::pair<enum_field_types, value_kind> k_field_kinds[] = {
    {MYSQL_TYPE_TINY, value_kind::integer},       {MYSQL_TYPE_SHORT, value_kind::integer},
    {MYSQL_TYPE_INT24, value_kind::integer},      {MYSQL_TYPE_LONG, value_kind::integer},
    {MYSQL_TYPE_LONGLONG, value_kind::integer},   {MYSQL_TYPE_FLOAT, value_kind::real},
    {MYSQL_TYPE_DOUBLE, value_kind::real},        {MYSQL_TYPE_DECIMAL, value_kind::decimal},
    {MYSQL_TYPE_NEWDECIMAL, value_kind::decimal}, {MYSQL_TYPE_DATE, value_kind::date},
    {MYSQL_TYPE_DATETIME, value_kind::date},      {MYSQL_TYPE_TIMESTAMP, value_kind::date},
};

value_kind kind_of_field(const MYSQL_FIELD& field) {
  const auto* known = std::find_if(std::begin(k_field_kinds), std::end(k_field_kinds),
                                   [&](const auto& entry) { return entry.first == field.type; });
  return known != std::end(k_field_kinds) ? known->second : value_kind::text;
}

// One read-only session.
class read_session {
 public:
  explicit read_session(const mysql_target& target) {
    connection_ = mysql_init(nullptr);
    if (connection_ == nullptr) throw load_error("connect: out of memory");
    mysql_options(connection_, MYSQL_READ_DEFAULT_GROUP, "client");
    const auto or_null = [](const std::string& text) {
      return text.empty() ? nullptr : text.c_str();
    };
    if (mysql_real_connect(connection_, or_null(target.host),
                           target.user ? target.user->c_str() : nullptr,
                           target.password ? target.password->c_str() : nullptr,
                           target.database.c_str(), target.port, or_null(target.socket),
                           0) == nullptr) {
      const std::string message = mysql_error(connection_);
      mysql_close(connection_);
      throw load_error("connect: " + message);
    }
    // Long reads: no statement limit, the longest idle wait; nothing written.
    const bool mariadb = std::string_view(mysql_get_server_info(connection_)).find("MariaDB") !=
                         std::string_view::npos;
    execute(std::string("SET SESSION wait_timeout = 31536000, net_write_timeout = 31536000, ") +
            (mariadb ? "max_statement_time = 0" : "max_execution_time = 0"));
    execute("SET NAMES ascii");
    // On a node of a cluster, the snapshot holds what any node committed before it.
    read_cluster_writes(connection_);
    execute("START TRANSACTION READ ONLY, WITH CONSISTENT SNAPSHOT");
  }
  ~read_session() { mysql_close(connection_); }
  read_session(const read_session&) = delete;
  read_session& operator=(const read_session&) = delete;

  MYSQL* get() const { return connection_; }

  void execute(const std::string& sql) const {
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) fail("connect");
    if (MYSQL_RES* result = mysql_store_result(connection_)) mysql_free_result(result);
  }
  [[noreturn]] void fail(const std::string& step) const {
    throw load_error(step + ": " + mysql_error(connection_));
  }

 private:
  MYSQL* connection_ = nullptr;
};

// ER_NO_SUCH_TABLE.
constexpr unsigned k_no_such_table = 1146;

class streamed_rows final : public row_reader {
 public:
  streamed_rows(std::unique_ptr<read_session> session, MYSQL_RES* result, std::string table)
      : session_(std::move(session)), result_(result), table_(std::move(table)) {
    const unsigned count = mysql_num_fields(result_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (unsigned field = 0; field < count; ++field) kinds_.push_back(kind_of_field(fields[field]));
  }
  ~streamed_rows() override { mysql_free_result(result_); }
  streamed_rows(const streamed_rows&) = delete;
  streamed_rows& operator=(const streamed_rows&) = delete;

  bool next(row_fields& row) override {
    const MYSQL_ROW fields = mysql_fetch_row(result_);
    if (fields == nullptr) {
      if (mysql_errno(session_->get()) != 0) session_->fail(table_);
      return false;
    }
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    row.clear();
    for (std::size_t field = 0; field < kinds_.size(); ++field) {
      row.push_back(fields[field] == nullptr ? k_null_field
                                             : std::string_view(fields[field], lengths[field]));
    }
    return true;
  }
  value_kind kind(std::size_t column) const override {
    return column < kinds_.size() ? kinds_[column] : value_kind::text;
  }

 private:
  std::unique_ptr<read_session> session_;
  MYSQL_RES* result_;
  std::string table_;
  std::vector<value_kind> kinds_;
};

class mysql_reader final : public database_reader {
 public:
  explicit mysql_reader(const std::string& target)
      : target_(parse_mysql_target(target)), session_(std::make_unique<read_session>(target_)) {}

  std::unique_ptr<row_reader> select_rows(const std::string& name,
                                          const std::string& select) override {
    auto session = std::make_unique<read_session>(target_);
    if (mysql_real_query(session->get(), select.data(), select.size()) != 0) {
      if (mysql_errno(session->get()) == k_no_such_table) return nullptr;
      session->fail(name);
    }
    MYSQL_RES* result = mysql_use_result(session->get());
    if (result == nullptr) session->fail(name);
    return std::make_unique<streamed_rows>(std::move(session), result, name);
  }

  query_outcome run_query(const std::string& query) override {
    if (mysql_real_query(session_->get(), query.data(), query.size()) != 0) {
      session_->fail("consistency");
    }
    MYSQL_RES* result = mysql_store_result(session_->get());
    if (result == nullptr) {
      if (mysql_errno(session_->get()) != 0) session_->fail("consistency");
      return {};
    }
    query_outcome outcome{mysql_num_rows(result), {}};
    if (const MYSQL_ROW row = mysql_fetch_row(result)) {
      const MYSQL_FIELD* fields = mysql_fetch_fields(result);
      for (unsigned field = 0; field < mysql_num_fields(result); ++field) {
        if (field > 0) outcome.first += std::string(", ") + fields[field].name + " ";
        outcome.first += row[field] != nullptr ? row[field] : "NULL";
      }
    }
    mysql_free_result(result);
    return outcome;
  }

  std::string description() const override { return "mysql database " + target_.database; }

 private:
  mysql_target target_;
  std::unique_ptr<read_session> session_;
};

}  // namespace

std::unique_ptr<database_reader> open_mysql_reader(const std::string& target) {
  return std::make_unique<mysql_reader>(target);
}

}  // namespace tpccgen
