/*
 * Reports a failed cursor check on stderr and aborts.
 */
#include "writer/row_cursor.h"

#include <cstdio>
#include <cstdlib>

namespace tpccgen {

void cursor_fault(const table_entry& table, std::size_t field, const char* what) {
  // A row with too many fields arrives with field equal to the column count, so the name must not
  // be indexed.
  const std::string_view column =
      field < table.columns.size() ? table.columns[field].name : std::string_view("(none)");
  std::fprintf(stderr, "tpccgen: internal error: table %.*s, column %zu (%.*s): %s\n",
               static_cast<int>(table.name.size()), table.name.data(), field + 1,
               static_cast<int>(column.size()), column.data(), what);
  std::abort();
}

}  // namespace tpccgen
