// The DDL of schema/*.sql, built into the program at build time (cmake/embed_schema.cmake), so
// that the direct load and the load scripts create the same tables and keys. A database's
// scripts are found by its name: <database>.sql (the nine tables), <database>-keys.sql (their
// keys) and <database>-indexes.sql (lookup indexes added before the keys, where a database
// has them), each in the rule set's own folder (schema/tpcc/ for --rules tpcc) when it is
// there, else in schema/. Constants and plain functions.
#pragma once

#include <span>
#include <string_view>

namespace tpccgen {

// A file of schema/: its path below schema/ ("tpcc/<database>-keys.sql") and its text.
struct schema_file {
  std::string_view path;
  std::string_view text;
};

// Every file, in the order of their paths.
std::span<const schema_file> schema_files();

// The text of the file at `path` below schema/. Throws std::logic_error when there is none.
std::string_view schema_text(std::string_view path);

// The scripts of one database under one rule set: the tables, then their keys, and the lookup
// indexes added before the keys (empty for a database without an indexes script).
struct schema_scripts {
  std::string_view tables;
  std::string_view keys;
  std::string_view indexes;
};

// The scripts of the database named `database` (its kind's name) under the rule set named
// `rules`. Throws std::logic_error when its tables or keys are not built in.
schema_scripts schema_of(std::string_view database, std::string_view rules);

}  // namespace tpccgen
