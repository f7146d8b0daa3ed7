#include "verify/database_rows.h"

#include "load/database_load.h"
#include "load/load_error.h"

namespace tpccgen {

std::string ordered_select(const table_entry& table, const std::string& name) {
  std::string columns;
  for (const column& field : table.columns) {
    columns += std::string(columns.empty() ? "" : ", ") + std::string(field.name);
  }
  std::string key;
  for (const std::size_t place : key_columns(table)) {
    key += std::string(key.empty() ? "" : ", ") + std::string(table.columns[place].name);
  }
  return "SELECT " + columns + " FROM " + name + " ORDER BY " + key;
}

std::unique_ptr<database_reader> open_database_reader(const std::string& target) {
  switch (load_target_kind(target)) {
    case load_target::postgresql:
      return open_postgresql_reader(target);
    case load_target::mysql:
      return open_mysql_reader(target);
    case load_target::sqlite:
      return open_sqlite_reader(target);
    case load_target::unknown:
      break;
  }
  throw load_error("connect: unknown kind of database");
}

}  // namespace tpccgen
