// The DDL of schema/*.sql, built into the program at build time (cmake/embed_schema.cmake), so
// that the direct load and the load scripts create the same tables and keys. Constants.
#pragma once

#include <string_view>

namespace tpccgen {

extern const std::string_view k_schema_postgresql;       // the nine tables, no keys
extern const std::string_view k_schema_postgresql_keys;  // primary keys, then foreign keys
extern const std::string_view k_schema_sqlite;           // the nine tables, foreign keys declared
extern const std::string_view k_schema_sqlite_keys;      // unique indexes, foreign-key check
extern const std::string_view k_schema_mysql;            // the nine tables with primary keys
extern const std::string_view k_schema_mysql_keys;       // foreign keys, then their check
// The same under the benchmark population's rules (--rules tpcc): no key on history, the lookup
// indexes, foreign keys checked at commit where the database can defer them.
extern const std::string_view k_schema_tpcc_postgresql;
extern const std::string_view k_schema_tpcc_postgresql_keys;
extern const std::string_view k_schema_tpcc_sqlite;
extern const std::string_view k_schema_tpcc_sqlite_keys;
extern const std::string_view k_schema_tpcc_mysql;
extern const std::string_view k_schema_tpcc_mysql_indexes;  // before mysql-keys.sql
// The benchmark's consistency conditions, one query each returning the rows that break it.
extern const std::string_view k_schema_tpcc_consistency;

// The scripts of one database under one rule set: the tables, then their keys (and, for MySQL
// under the benchmark's rules, the lookup indexes added before the keys; empty elsewhere).
struct schema_scripts {
  std::string_view tables;
  std::string_view keys;
  std::string_view indexes;
};
enum class schema_database { postgresql, mysql, sqlite };

// The scripts for `database` under the rule set named `rules`: the benchmark population's
// (schema/tpcc/) for "tpcc", the plain run's (schema/) for any other.
inline schema_scripts schema_of(schema_database database, std::string_view rules) {
  const bool benchmark = rules == "tpcc";
  switch (database) {
    case schema_database::postgresql:
      return benchmark ? schema_scripts{k_schema_tpcc_postgresql, k_schema_tpcc_postgresql_keys, {}}
                       : schema_scripts{k_schema_postgresql, k_schema_postgresql_keys, {}};
    case schema_database::mysql:
      return benchmark ? schema_scripts{k_schema_tpcc_mysql, k_schema_mysql_keys,
                                        k_schema_tpcc_mysql_indexes}
                       : schema_scripts{k_schema_mysql, k_schema_mysql_keys, {}};
    case schema_database::sqlite:
      break;
  }
  return benchmark ? schema_scripts{k_schema_tpcc_sqlite, k_schema_tpcc_sqlite_keys, {}}
                   : schema_scripts{k_schema_sqlite, k_schema_sqlite_keys, {}};
}

}  // namespace tpccgen
