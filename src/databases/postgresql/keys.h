// The keys step of a PostgreSQL load as jobs of the key_scheduler: each primary key and lookup
// index, each table's statistics, and each foreign key added NOT VALID and then validated,
// with the locks the server takes for each statement and the table sizes as their costs. A
// pure function of the key script and the load's settings.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "load/server_load.h"
#include "load/table_name_map.h"

namespace tpccgen {

// A statement run with settings ("name", "value") in force, reset after it.
key_statement with_settings(std::string sql,
                            const std::vector<std::pair<std::string, std::string>>& settings);

// The settings for validating a foreign key into the plain table `referenced`: the plan that
// checks it fastest, as measured, where the planner's own choice is slower.
std::vector<std::pair<std::string, std::string>> validation_settings(const std::string& referenced);

// The plan for `keys_script` (schema/postgresql-keys.sql or its benchmark version) at
// `warehouses`, under the rule set named `rules`; the foreign keys left out unless
// `with_foreign_keys`; the statements and job names take the tables' names in `names`. A keys
// step run on its own opens up to `budget` sessions, one per table at most.
key_plan postgresql_key_plan(std::string_view keys_script, std::string_view rules, int warehouses,
                             bool with_foreign_keys, const table_name_map& names,
                             std::size_t budget);

}  // namespace tpccgen
