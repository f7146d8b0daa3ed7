// A libpq connection as the direct load and --verify open it: the target expanded as a URI or
// "key=value" string (the rest from libpq's usual sources: PG* variables, ~/.pgpass, the
// service file), the server's notices silenced, and a failure's message on one line with the
// values it quotes hidden when the target holds a password. Plain functions.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace tpccgen {

// A libpq message on one line: its lines and blanks joined by single spaces; "unknown error"
// when it is empty.
std::string pg_one_line(const char* message);

// A new connection to `target`, for the caller to PQfinish. Throws load_error
// "connect: <libpq's message>", connection_refused when the server has no connection free.
PGconn* pg_connect(const std::string& target);

}  // namespace tpccgen
