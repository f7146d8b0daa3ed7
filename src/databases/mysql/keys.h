// The keys step of a MySQL or MariaDB load as jobs of the key_scheduler. The key script adds
// each table's keys in one ALTER TABLE, with the checks off, then checks the rows of each
// foreign key with a query that counts the rows without a parent into a temporary table whose
// CHECK accepts only zero. An ALTER ends with its table to itself, waiting for the queries
// that read it, so a check comes after the ALTERs of both its tables; an ALTER that adds a
// unique key comes before the ALTERs whose foreign keys reference it, and an ALTER waits for
// the rows of the tables it references. A check into a parent that fills the box of its keys
// counts the child's rows outside that box instead (box_checks.h). A large table's
// check is split into pieces by ranges of the column its index leads with, so that they run
// side by side. On a single server, where queries read a table while an ALTER builds its
// index, a box check runs beside its own table's ALTER, in pieces of the table's primary key,
// and an ALTER that waits for another table's unique key has the index its foreign keys need
// built apart first (order_line's, the largest). Pure functions of the scripts and the load's
// settings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "load/schema_sql.h"
#include "load/server_load.h"
#include "load/table_name_map.h"

namespace tpccgen {

struct mysql_keys {
  key_plan plan;
  // The statement that creates the checks' temporary table, for every session that runs key
  // jobs; empty when there are no checks.
  std::string check_table;
};

// The plan for `schema`'s keys (and, before them, its lookup indexes, each added by the ALTER
// of its table) at `warehouses` under the rule set named `rules`, the foreign keys and their
// checks left out unless `with_foreign_keys`, on up to `budget` sessions; the statements and
// job names take the tables' names in `names`. `single_server`: not a Galera cluster, whose
// ALTERs abort the queries that read their tables and hold every other commit.
mysql_keys mysql_key_plan(const schema_scripts& schema, std::string_view rules, int warehouses,
                          bool with_foreign_keys, const table_name_map& names, std::size_t budget,
                          bool single_server);

}  // namespace tpccgen
