// The names a direct load gives the nine tables (--table-name TABLE=NAME): each table's own
// unless renamed, so that a driver finds the names it expects ("new_order", "oorder"). The one
// place where the load's SQL meets them: our scripts' statements are rewritten here, and a
// renamed table's name always reaches SQL quoted as an identifier. The keys and indexes of a
// renamed table follow it: "orders_pkey" becomes "oorder_pkey". A plain value.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tables/registry.h"

namespace tpccgen {

// The longest new name: with the longest suffix of a key's name ("_orders_fkey_holds"), it
// stays within the 63 characters that the strictest of the databases keeps of a name.
inline constexpr std::size_t k_max_table_name = 40;

class table_name_map {
 public:
  table_name_map();

  // Renames as "TABLE=NAME" says. NAME is letters, digits and '_', not first a digit, at most
  // k_max_table_name characters, not starting with "tpccgen_" (the load's own tables), and no
  // other table's name, in any case (a database may compare names without case). Throws
  // std::invalid_argument with the reason: an unknown table, a table renamed twice, a name
  // taken or not of that form.
  void rename(std::string_view assignment);

  // The name `table` (one of the nine, as the registry names it) is loaded under.
  const std::string& of(std::string_view table) const;

  // `table`'s name for SQL: between `quote`s ('"' or '`') when renamed, else as it is.
  std::string identifier(std::string_view table, char quote) const;

  // A statement of our own SQL scripts with each renamed table's name, and each name that
  // starts with it and '_' (its keys and indexes), given the new name, between `quote`s; with
  // `quote` '\0' unquoted, for messages. Quoted strings and names are left as they are.
  std::string in_sql(std::string_view statement, char quote) const;

  // The options that repeat the renames, each after a space: " --table-name orders=oorder".
  std::string as_options() const;

  // The nine names as SQL string literals for an IN list: "'warehouse', 'district', ...".
  std::string as_sql_list() const;

 private:
  std::array<std::string, k_table_count> names_;
};

}  // namespace tpccgen
