#include "verify/database_rows.h"

#include "databases/registry.h"
#include "load/load_error.h"

namespace tpccgen {

namespace {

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

}  // namespace

std::unique_ptr<row_reader> database_reader::rows(const table_entry& table) {
  const std::string name(table.name);
  return select_rows(name, ordered_select(table, name));
}

std::unique_ptr<database_reader> open_database_reader(const std::string& target) {
  const database_kind* kind = find_database_kind(target);
  if (kind == nullptr) throw load_error("connect: unknown kind of database");
  return kind->open_reader(target);
}

}  // namespace tpccgen
