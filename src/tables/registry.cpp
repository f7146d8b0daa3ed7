#include "tables/registry.h"

#include <algorithm>
#include <iterator>

namespace tpccgen {

const table_entry* find_table(std::string_view name) {
  const auto* found = std::find_if(std::begin(k_tables), std::end(k_tables),
                                   [&](const table_entry& table) { return table.name == name; });
  return found == std::end(k_tables) ? nullptr : found;
}

std::string table_names() { return joined_names(k_tables, ", "); }

}  // namespace tpccgen
