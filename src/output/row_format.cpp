#include "output/row_format.h"

#include "tables/registry.h"

namespace tpccgen {

std::string row_format::file_name(const table_entry& table) const {
  std::string name(table.name);
  name += extension;
  return name;
}

std::string row_format::header_line(const table_entry& table) const {
  std::string line;
  for (const column& field : table.columns) {
    if (!line.empty()) line += separator;
    line += field.name;
  }
  return line + '\n';
}

}  // namespace tpccgen
