// The direct load into MySQL 8 or MariaDB 10.5 or later through libmariadb, as a dialect of the
// server load (server_load.h). The tables are created in the staging database
// <db>_tpccgen_staging and filled over several sessions per large table with LOAD DATA LOCAL
// INFILE fed from the generator's blocks (no file on disk), each range committed with its load
// record; any warning of a LOAD DATA fails the load. Run whole, a table's keys are added and
// checked (keys.h) once its rows and those it references are in, while other tables
// stream; run in steps, once every table is in. Then one RENAME TABLE moves the nine tables
// into <db> (under --replace, the same statement moves the old ones out into
// <db>_tpccgen_old, dropped after; a foreign key of another table into them fails the load).
//
// The target is mysql://[user[:password]@]host[:port]/db[?socket=PATH]; the client's option
// files ([client] in ~/.my.cnf) and MYSQL_PWD fill in what it leaves out. No password is
// printed. One mysql load is driven from one thread; its sinks are opened from any.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "load/database_load.h"

namespace tpccgen {

std::unique_ptr<database_load> open_mysql_load(const load_settings& settings);

// The parts of a mysql:// target; absent parts come from the option files.
struct mysql_target {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  unsigned port = 0;
  std::string database;
  std::string socket;
};

// What the staging database's name adds to the target database's.
inline constexpr std::string_view k_mysql_staging_suffix = "_tpccgen_staging";

// The parts of `target`, %XX escapes decoded; a database name that leaves no room for the
// staging suffix is refused. Throws load_error naming what is malformed.
mysql_target parse_mysql_target(std::string_view target);

// A database, table or column name in backticks, any backtick in it doubled.
std::string quoted_name(const std::string& name);

}  // namespace tpccgen
