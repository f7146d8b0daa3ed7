#include "databases/postgresql/connection.h"

#include <array>
#include <string_view>

#include "databases/target_passwords.h"
#include "load/load_error.h"

namespace tpccgen {

std::string pg_one_line(const char* message) {
  std::string line;
  for (const char* c = message != nullptr ? message : ""; *c != '\0'; ++c) {
    const bool blank = *c == '\n' || *c == '\t' || *c == ' ';
    if (!blank) {
      line += *c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line.empty() ? "unknown error" : line;
}

namespace {

// The server's refusals of a connection for want of a free one (SQLSTATE 53300, which libpq
// does not give for a connection), as PostgreSQL words them.
bool refused_for_connections(std::string_view message) {
  return message.find("too many clients") != std::string_view::npos ||
         message.find("too many connections") != std::string_view::npos ||
         message.find("connection slots are reserved") != std::string_view::npos;
}

}  // namespace

PGconn* pg_connect(const std::string& target) {
  const std::array<const char*, 3> keywords = {"dbname", "fallback_application_name", nullptr};
  const std::array<const char*, 3> values = {target.c_str(), "tpccgen", nullptr};
  PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (connection == nullptr) throw load_error("connect: out of memory");
  if (PQstatus(connection) != CONNECTION_OK) {
    // The values the message quotes come from the target (a host, a user, a port), which a
    // password written there unescaped can run into.
    std::string message = pg_one_line(PQerrorMessage(connection));
    if (!password_spans(target).empty()) message = without_quoted_values(message);
    PQfinish(connection);
    if (refused_for_connections(message)) throw connection_refused("connect: " + message);
    throw load_error("connect: " + message);
  }
  // Notices (a DROP's cascade, a warning) are not errors, and not the user's business.
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  return connection;
}

}  // namespace tpccgen
