#include "databases/postgresql/partitions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "databases/postgresql/keys.h"
#include "load/shared_sessions.h"
#include "load/sql_script.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

using mode = key_scheduler::lock_mode;

std::size_t table_number(std::string_view name) {
  const table_entry* table = find_table(name);
  if (table == nullptr) throw std::logic_error("keys: no table " + std::string(name));
  return table_index(*table);
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// `statement` with the word after `keyword` (as word_after() finds it) replaced.
std::string with_word_after(std::string_view statement, std::string_view keyword,
                            std::string_view replacement) {
  std::size_t at = statement.find(keyword);
  if (at == std::string_view::npos) return std::string(statement);
  at += keyword.size();
  while (at < statement.size() && is_blank(statement[at])) ++at;
  std::size_t end = at;
  while (end < statement.size() && !is_blank(statement[end]) && statement[end] != '(') ++end;
  std::string rewritten(statement.substr(0, at));
  rewritten.append(replacement).append(statement.substr(end));
  return rewritten;
}

// Builds the plan job by job; relations are numbered as partition_relation() says.
class plan_builder {
 public:
  plan_builder(std::string_view rules, int warehouses, int partitions)
      : spans_(partition_spans(warehouses, partitions)),
        rules_(rules),
        warehouses_(warehouses),
        partitions_(partitions) {}

  std::size_t add(key_scheduler::job job, key_statement statement) {
    return plan_.add(std::move(job), std::move(statement));
  }

  static bool partitioned(std::string_view table) { return !partition_column(table).empty(); }

  std::size_t partition(std::size_t table, int k) const {
    return partition_relation(table, k, partitions_);
  }

  // The megabytes of partition k of a table, or of the whole table when k is 0.
  double cost(std::string_view table, int k) const {
    const double whole =
        table_bytes_per_warehouse(table_number(table), rules_, warehouses_) / 1e6;
    if (k == 0) return whole;
    const partition_span& span = spans_[static_cast<std::size_t>(k - 1)];
    return whole * (span.last - span.first + 1) / warehouses_;
  }

  // Locks of `mode` on a table and, when it is partitioned, on each of its partitions.
  std::vector<key_scheduler::table_lock> on_all(std::string_view table, mode lock) const {
    const std::size_t t = table_number(table);
    std::vector<key_scheduler::table_lock> locks = {{t, lock}};
    if (partitioned(table)) {
      for (int k = 1; k <= partitions_; ++k) locks.push_back({partition(t, k), lock});
    }
    return locks;
  }

  int partitions() const { return partitions_; }
  key_plan& plan() { return plan_; }

 private:
  std::vector<partition_span> spans_;
  std::string_view rules_;
  int warehouses_;
  int partitions_;
  key_plan plan_;
};

std::vector<key_scheduler::table_lock> joined(std::vector<key_scheduler::table_lock> first,
                                              const std::vector<key_scheduler::table_lock>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The number of partitions from which a hash of the whole stock table, made again for each
// partition's check, costs more than a probe of its key per order line: measured at W = 20,
// each hashed stock row cost about a fifth of a probe, and a partition's order lines are three
// times the stock rows of its warehouses.
constexpr int k_stock_hash_partitions = 16;

// The plan that validates a partition's foreign key fastest, as measured on partitions of
// W = 20 where the planner's own choice is slower. The planner reads the referenced parent
// whole for a hash or a merge join (it does not take the partition's warehouses over to it),
// but probes only the partition that can hold a row, so: a merge join where the partition's
// rows come in the order of the key they reference (their own key's first columns: order
// lines and new orders into orders, history into customer), which reads the referenced rows
// up to the partition's last; a probe per row into customer from orders, whose customer ids
// come in no order; a hash of stock for few partitions, a probe per row for many
// (k_stock_hash_partitions). Into a plain table, as an unpartitioned load validates it.
key_statement validation(std::string sql, const std::string& table, const std::string& referenced,
                         int partitions) {
  using settings = std::vector<std::pair<std::string, std::string>>;
  const settings merge = {{"enable_hashjoin", "off"}, {"enable_nestloop", "off"}};
  const settings probe = {{"enable_hashjoin", "off"}, {"enable_mergejoin", "off"}};
  if (!plan_builder::partitioned(referenced)) {
    return with_settings(std::move(sql), validation_settings(referenced));
  }
  if (referenced == "stock") {
    return with_settings(std::move(sql), partitions < k_stock_hash_partitions
                                             ? validation_settings(referenced)
                                             : probe);
  }
  return with_settings(std::move(sql), table == "orders" ? probe : merge);
}

// Per table: the primary key or lookup index of each partition, then the parent's, which
// attaches them; a plain table's as it is.
// cppcheck-suppress constParameter ; add() changes the plan
void plan_index(plan_builder& builder, const std::string& statement, bool primary_key,
                std::vector<std::vector<std::size_t>>& built) {
  const std::string table =
      primary_key ? word_after(statement, "ALTER TABLE") : word_after(statement, " ON ");
  const std::string name =
      primary_key ? word_after(statement, "CONSTRAINT") : word_after(statement, "INDEX");
  const std::size_t t = table_number(table);
  // A primary key locks its table out; a lookup index lets the table's other indexes build.
  const mode lock = primary_key ? mode::access_exclusive : mode::share;
  if (!plan_builder::partitioned(table)) {
    built[t].push_back(builder.add(
        {.name = name, .after = {}, .rows_of = {t}, .locks = {{t, lock}}, .cost = builder.cost(table, 0)},
        key_statement(statement)));
    return;
  }
  std::vector<std::size_t> parts;
  for (int k = 1; k <= builder.partitions(); ++k) {
    const std::size_t p = builder.partition(t, k);
    std::string sql = with_word_after(statement, primary_key ? "ALTER TABLE" : " ON ",
                                      partition_name(table, table, k));
    sql = with_word_after(sql, primary_key ? "CONSTRAINT" : "INDEX", partition_name(name, table, k));
    parts.push_back(builder.add({.name = partition_name(name, table, k),
                                 .after = {},
                                 .rows_of = {p},
                                 .locks = {{p, lock}},
                                 .cost = builder.cost(table, k)},
                                key_statement(sql)));
  }
  // The parent's index takes a share lock on each partition as it attaches the partition's.
  std::vector<key_scheduler::table_lock> locks = builder.on_all(table, mode::share);
  locks.front().mode = lock;
  built[t].push_back(builder.add(
      {.name = name, .after = parts, .rows_of = {t}, .locks = locks, .cost = 0},
      key_statement(statement)));
}

// A foreign key: each partition's added NOT VALID once the key it references is built, then
// validated; then the parent's, which attaches them. A plain table's added, then validated.
void plan_foreign_key(plan_builder& builder, const std::string& statement,
                      const std::vector<std::vector<std::size_t>>& built,
                      const std::vector<std::vector<std::size_t>>& statistics) {
  const std::string name = word_after(statement, "CONSTRAINT");
  const std::string table = word_after(statement, "ALTER TABLE");
  const std::string referenced = word_after(statement, "REFERENCES");
  const std::size_t t = table_number(table);
  const std::size_t r = table_number(referenced);
  // The referenced table's key: a partitioned table's is its parent's, planned last.
  const std::size_t referenced_key = built[r].front();
  std::vector<std::size_t> validated_after = statistics[r];
  const double referenced_cost = builder.cost(referenced, 0);
  if (!plan_builder::partitioned(table)) {
    const std::size_t added = builder.add(
        {.name = name,
         .after = {referenced_key},
         .rows_of = {t},
         .locks = joined({{t, mode::share_row_exclusive}},
                         builder.on_all(referenced, mode::share_row_exclusive)),
         .cost = 0},
        key_statement(statement + " NOT VALID"));
    validated_after.push_back(added);
    validated_after.insert(validated_after.end(), statistics[t].begin(), statistics[t].end());
    builder.add({.name = "validate " + name,
                 .after = validated_after,
                 .rows_of = {},
                 .locks = joined({{t, mode::share_update_exclusive}},
                                 builder.on_all(referenced, mode::row_share)),
                 .cost = builder.cost(table, 0) + referenced_cost},
                validation("ALTER TABLE " + table + " VALIDATE CONSTRAINT " + name, table, referenced,
                           builder.partitions()));
    return;
  }
  std::vector<std::size_t> validations;
  for (int k = 1; k <= builder.partitions(); ++k) {
    const std::size_t p = builder.partition(t, k);
    // A foreign key's name is its table's own: each partition's is named as the parent's, as
    // the server names those it makes for a parent, so that a row that breaks it is reported
    // under the one name whatever the partition.
    const std::string relation = partition_name(table, table, k);
    std::string job = name;
    job.append(" on ").append(relation);
    const std::size_t added = builder.add(
        {.name = job,
         .after = {referenced_key},
         .rows_of = {p},
         .locks = joined({{p, mode::share_row_exclusive}},
                         builder.on_all(referenced, mode::share_row_exclusive)),
         .cost = 0},
        key_statement(with_word_after(statement, "ALTER TABLE", relation) + " NOT VALID"));
    std::vector<std::size_t> after = validated_after;
    after.push_back(added);
    after.push_back(statistics[t][static_cast<std::size_t>(k - 1)]);
    // Into a partitioned table, each row's probe reads one partition: the referenced rows read
    // are the partition's share.
    const double read = plan_builder::partitioned(referenced) ? builder.cost(referenced, k)
                                                              : referenced_cost;
    validations.push_back(builder.add(
        {.name = "validate " + job,
         .after = after,
         .rows_of = {},
         .locks = joined({{p, mode::share_update_exclusive}},
                         builder.on_all(referenced, mode::row_share)),
         .cost = builder.cost(table, k) + read},
        validation(std::string("ALTER TABLE ").append(relation).append(" VALIDATE CONSTRAINT ").append(name),
                   table, referenced, builder.partitions())));
  }
  builder.add({.name = name,
               .after = validations,
               .rows_of = {},
               .locks = joined(builder.on_all(table, mode::share_row_exclusive),
                               builder.on_all(referenced, mode::share_row_exclusive)),
               .cost = 0},
              key_statement(statement));
}

}  // namespace

std::string partition_name(std::string_view name, std::string_view table, int partition) {
  if (!name.starts_with(table)) throw std::logic_error(std::string(name) + " is not of " +
                                                       std::string(table));
  std::string renamed(table);
  renamed.append("_p").append(std::to_string(partition)).append(name.substr(table.size()));
  return renamed;
}

std::vector<std::string> row_relations(std::string_view table, int partitions) {
  if (partition_column(table).empty() || partitions <= 0) return {std::string(table)};
  std::vector<std::string> relations;
  for (int k = 1; k <= partitions; ++k) relations.push_back(partition_name(table, table, k));
  return relations;
}

std::vector<std::string> partitioned_create_sql(const std::string& create_table, int warehouses,
                                                int partitions) {
  const std::string table = word_after(create_table, "CREATE TABLE");
  const std::string_view column = partition_column(table);
  if (column.empty()) return {create_table};
  std::vector<std::string> statements = {create_table + " PARTITION BY RANGE (" +
                                         std::string(column) + ")"};
  const std::vector<partition_span> spans = partition_spans(warehouses, partitions);
  std::transform(spans.begin(), spans.end(), std::back_inserter(statements),
                 [&, k = 0](const partition_span& span) mutable {
                   return "CREATE TABLE " + partition_name(table, table, ++k) + " PARTITION OF " +
                          table + " FOR VALUES FROM (" + std::to_string(span.first) + ") TO (" +
                          std::to_string(span.last + 1) + ")";
                 });
  return statements;
}

key_plan partitioned_key_plan(std::string_view keys_script, std::string_view rules,
                              int warehouses, int partitions, bool with_foreign_keys,
                              const table_name_map& names, std::size_t budget) {
  plan_builder builder(rules, warehouses, partitions);
  // Per table, its keys' jobs (its parent's primary key first) and its statistics' jobs.
  std::vector<std::vector<std::size_t>> built(k_table_count);
  std::vector<std::vector<std::size_t>> statistics(k_table_count);
  std::vector<std::string> foreign_keys;
  const std::vector<std::string> statements = sql_statements(keys_script);
  // Primary keys first, so that a table's parent key heads its list of keys.
  for (const bool primary_keys : {true, false}) {
    for (const std::string& statement : statements) {
      const bool index = statement.starts_with("CREATE INDEX");
      const bool primary_key = statement.find("PRIMARY KEY") != std::string::npos;
      if (primary_keys ? primary_key : index) plan_index(builder, statement, primary_key, built);
      if (!primary_keys && !index && !primary_key && with_foreign_keys) {
        foreign_keys.push_back(statement);
      }
    }
  }
  for (std::size_t t = 0; t < k_table_count; ++t) {
    const std::string_view table = k_tables[t].name;
    int k = 0;
    for (const std::string& relation : row_relations(table, partitions)) {
      k += plan_builder::partitioned(table) ? 1 : 0;
      const std::size_t unit = k == 0 ? t : builder.partition(t, k);
      statistics[t].push_back(builder.add({.name = "analyze " + relation,
                                           .after = {},
                                           .rows_of = {unit},
                                           .locks = {{unit, mode::share_update_exclusive}},
                                           .cost = 0.02 * builder.cost(table, k)},
                                          key_statement("ANALYZE " + relation)));
    }
  }
  for (const std::string& statement : foreign_keys) {
    plan_foreign_key(builder, statement, built, statistics);
  }
  key_plan plan = std::move(builder.plan());
  plan.sessions = budget;
  plan.relations = relation_count(partitions);
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    plan.jobs[i].name = names.in_sql(plan.jobs[i].name, '\0');
    plan.statements[i].sql = names.in_sql(plan.statements[i].sql, '"');
  }
  return plan;
}

}  // namespace tpccgen
