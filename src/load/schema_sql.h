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

}  // namespace tpccgen
