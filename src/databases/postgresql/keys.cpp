#include "databases/postgresql/keys.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "load/load_error.h"
#include "load/shared_sessions.h"
#include "load/sql_script.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

using mode = key_scheduler::lock_mode;

std::size_t table_number(const std::string& name) {
  const table_entry* table = find_table(name);
  if (table == nullptr) throw load_error("keys: no table " + name);
  return table_index(*table);
}

// The order lines' key heads the longest chain of jobs on one table: sorting it on more cores
// shortens it.
constexpr const char* k_parallel_index_build = "max_parallel_maintenance_workers";
constexpr const char* k_parallel_index_workers = "6";

}  // namespace

// A statement run with settings ("name", "value") in force, reset after it.
key_statement with_settings(std::string sql,
                            const std::vector<std::pair<std::string, std::string>>& settings) {
  key_statement statement(std::move(sql));
  for (const auto& [name, value] : settings) {
    statement.before.push_back("SET " + name);
    statement.before.back().append(" = ").append(value);
    statement.after.push_back("RESET " + name);
  }
  return statement;
}

// The item ids of the rows
// come in no order, and a hash probe per row into the item table misses the cache, so they
// are sorted for a merge join; the stock table's keys outgrow the sort's memory from a few
// dozen warehouses on, when the planner sorts both tables to merge them, which takes longer
// than probing a hash table of them, even one spilled in batches.
std::vector<std::pair<std::string, std::string>> validation_settings(const std::string& referenced) {
  if (referenced == "item") return {{"enable_hashjoin", "off"}};
  if (referenced == "stock") return {{"enable_mergejoin", "off"}, {"enable_nestloop", "off"}};
  return {};
}

// Each primary key and lookup index once its table's rows are in; each table's statistics
// then too, before the foreign keys are validated (the check is a join of the two tables,
// which the planner would plan blind without them); each foreign key added NOT VALID, which
// only enters the catalogue, once the rows of its table are in and the key it references is
// built, then validated, which reads the rows.
key_plan postgresql_key_plan(std::string_view keys_script, std::string_view rules, int warehouses,
                             bool with_foreign_keys, const table_name_map& names,
                             std::size_t budget) {
  key_plan plan;
  plan.sessions = std::min<std::size_t>(budget, k_table_count);
  const auto megabytes = [&](std::size_t table) {
    return table_bytes_per_warehouse(table, rules, warehouses) / 1e6;
  };
  std::array<std::size_t, k_table_count> primary_key{};
  std::array<std::size_t, k_table_count> statistics{};
  std::vector<std::string> foreign_keys;
  for (const std::string& statement : sql_statements(keys_script)) {
    if (statement.starts_with("CREATE INDEX")) {
      // A lookup index: its lock lets the table's other indexes build beside it.
      const std::size_t t = table_number(word_after(statement, " ON "));
      plan.add({.name = word_after(statement, "INDEX"),
                .after = {},
                .rows_of = {t},
                .locks = {{t, mode::share}},
                .cost = megabytes(t)},
               key_statement(statement));
      continue;
    }
    if (statement.find("PRIMARY KEY") == std::string::npos) {
      if (with_foreign_keys) foreign_keys.push_back(statement);
      continue;
    }
    const std::string table = word_after(statement, "ALTER TABLE");
    const std::size_t t = table_number(table);
    primary_key[t] = plan.add(
        {.name = word_after(statement, "CONSTRAINT"),
         .after = {},
         .rows_of = {t},
         .locks = {{t, mode::access_exclusive}},
         .cost = megabytes(t)},
        table == "order_line"
            ? with_settings(statement, {{k_parallel_index_build, k_parallel_index_workers}})
            : key_statement(statement));
  }
  for (std::size_t t = 0; t < k_table_count; ++t) {
    const std::string table(k_tables[t].name);
    statistics[t] = plan.add({.name = "analyze " + table,
                              .after = {},
                              .rows_of = {t},
                              .locks = {{t, mode::share_update_exclusive}},
                              .cost = 0.02 * megabytes(t)},
                             key_statement("ANALYZE " + table));
  }
  for (const std::string& statement : foreign_keys) {
    const std::string name = word_after(statement, "CONSTRAINT");
    const std::string table = word_after(statement, "ALTER TABLE");
    const std::string referenced = word_after(statement, "REFERENCES");
    const std::size_t t = table_number(table);
    const std::size_t r = table_number(referenced);
    const std::size_t added =
        plan.add({.name = name,
                  .after = {primary_key[r]},
                  .rows_of = {t},
                  .locks = {{t, mode::share_row_exclusive}, {r, mode::share_row_exclusive}},
                  .cost = 0},
                 key_statement(statement + " NOT VALID"));
    std::string validate = "ALTER TABLE " + table;
    validate.append(" VALIDATE CONSTRAINT ").append(name);
    plan.add({.name = "validate " + name,
              .after = {added, statistics[t], statistics[r]},
              .rows_of = {},
              .locks = {{t, mode::share_update_exclusive}, {r, mode::row_share}},
              .cost = megabytes(t) + megabytes(r)},
             with_settings(std::move(validate), validation_settings(referenced)));
  }
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    plan.jobs[i].name = names.in_sql(plan.jobs[i].name, '\0');
    plan.statements[i].sql = names.in_sql(plan.statements[i].sql, '"');
  }
  return plan;
}

}  // namespace tpccgen
