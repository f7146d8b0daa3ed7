#include "databases/mysql/keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "databases/mysql/box_checks.h"
#include "databases/mysql/load.h"
#include "load/load_error.h"
#include "load/shared_sessions.h"
#include "load/sql_script.h"
#include "output/size_estimate.h"
#include "tables/registry.h"

namespace tpccgen {

namespace {

using mode = key_scheduler::lock_mode;

// Rows a piece of a key check reads, about: small enough that the largest tables' checks
// spread over the sessions.
constexpr std::uint64_t k_rows_per_check_piece = 200000;

std::size_t table_number(const std::string& name) {
  const table_entry* table = find_table(name);
  if (table == nullptr) throw load_error("keys: no table " + name);
  return table_index(*table);
}

// A key job's table: the one an ALTER TABLE changes, or the one a check reads.
std::string key_job_table(const std::string& statement) {
  return statement.starts_with("ALTER TABLE") ? word_after(statement, "ALTER TABLE")
                                              : word_after(statement, "FROM");
}

// A key job's name for the progress bar and its messages: "order_line foreign keys", the index
// an ALTER adds alone ("customer_by_name"), or the key a check is of ("order_line_stock_fkey
// check").
std::string key_job_name(const std::string& statement) {
  if (statement.starts_with("ALTER TABLE")) {
    if (statement.find("FOREIGN KEY") == std::string::npos) return word_after(statement, "INDEX");
    return key_job_table(statement) + " foreign keys";
  }
  std::string key = word_after(statement, "(");
  if (!key.empty() && key.back() == ')') key.pop_back();
  return key + " check";
}

// `alter` (an ALTER TABLE of one clause) joined to the ALTER of its table among `statements`,
// as its first clause, or added to them when there is none.
void add_to_alter_of_its_table(std::string alter, std::vector<std::string>& statements) {
  const std::string table = key_job_table(alter);
  for (std::string& statement : statements) {
    if (statement.starts_with("ALTER TABLE") && key_job_table(statement) == table) {
      const std::size_t clauses = statement.find(table) + table.size();
      alter.append(",").append(statement, clauses);
      statement = std::move(alter);
      return;
    }
  }
  statements.push_back(std::move(alter));
}

// The tables an ALTER's foreign keys reference.
std::vector<std::string> referenced_tables(const std::string& alter) {
  std::vector<std::string> tables;
  for (std::size_t at = alter.find("REFERENCES"); at != std::string::npos;
       at = alter.find("REFERENCES", at + 1)) {
    tables.push_back(word_after(std::string_view(alter).substr(at), "REFERENCES"));
  }
  return tables;
}

// The ALTER that builds the index InnoDB makes for `alter`'s foreign keys, which it would
// otherwise build itself: one index for each key whose columns lead neither `primary_key` nor
// a longer key's columns, named as the key, as the server names the one it makes. Empty when
// no key needs one, or when `alter` adds indexes of its own (a key might use those).
std::string foreign_key_index_alter(const std::string& alter,
                                    const std::vector<std::string>& primary_key) {
  if (alter.find("ADD INDEX") != std::string::npos ||
      alter.find("ADD UNIQUE") != std::string::npos) {
    return {};
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;  // name, columns
  for (std::size_t at = alter.find("ADD CONSTRAINT"); at != std::string::npos;
       at = alter.find("ADD CONSTRAINT", at + 1)) {
    const std::string_view clause = std::string_view(alter).substr(at);
    std::optional<std::vector<std::string>> columns = names_after(clause, "FOREIGN KEY (");
    if (!columns) continue;
    keys.emplace_back(word_after(clause, "CONSTRAINT"), std::move(*columns));
  }
  const auto leads = [](const std::vector<std::string>& columns,
                        const std::vector<std::string>& index) {
    return columns.size() <= index.size() &&
           std::equal(columns.begin(), columns.end(), index.begin());
  };
  std::string indexes;
  for (const auto& key : keys) {
    const std::vector<std::string>& columns = key.second;
    const bool served =
        leads(columns, primary_key) || std::any_of(keys.begin(), keys.end(), [&](const auto& other) {
          return other.second.size() > columns.size() && leads(columns, other.second);
        });
    if (served) continue;
    indexes.append(indexes.empty() ? "" : ",").append("\n  ADD INDEX ").append(key.first);
    indexes.append(" (");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      indexes.append(i == 0 ? "" : ", ").append(columns[i]);
    }
    indexes.append(")");
  }
  return indexes.empty() ? std::string() : "ALTER TABLE " + key_job_table(alter) + indexes;
}

// The range of a check's column in the rows, read once by the first of its pieces to run, after
// the ALTER of its table built the index that the column leads.
class check_range {
 public:
  check_range(std::string table, std::string column, std::size_t pieces)
      : table_(std::move(table)), column_(std::move(column)), pieces_(pieces) {}

  // Piece `piece` of `check`: the check of the rows whose column falls in the piece's part of
  // the range; empty when the range has fewer parts; the whole check when the table is empty.
  std::string piece(const std::string& check, std::size_t piece, server_session& session,
                    const std::string& step) {
    std::call_once(read_, [&] {
      const text_rows bounds =
          session.rows("SELECT MIN(" + quoted_name(column_) + "), MAX(" + quoted_name(column_) +
                           ") FROM " + quoted_name(table_),
                       step);
      if (bounds.empty() || bounds.front()[0].empty() || bounds.front()[1].empty()) return;
      bounds_.emplace(std::stoll(bounds.front()[0]), std::stoll(bounds.front()[1]));
    });
    if (!bounds_) return piece == 0 ? check : std::string();
    const auto [low, high] = *bounds_;
    const long long width = (high - low) / static_cast<long long>(pieces_) + 1;
    const long long start = low + static_cast<long long>(piece) * width;
    if (start > high) return {};
    std::string sql = check;
    sql.append(" AND c.").append(column_).append(" BETWEEN ").append(std::to_string(start));
    sql.append(" AND ").append(std::to_string(std::min(high, start + width - 1)));
    return sql;
  }

 private:
  std::string table_;  // as loaded
  std::string column_;
  std::size_t pieces_;
  std::once_flag read_;
  std::optional<std::pair<long long, long long>> bounds_;
};

// The check's parts when its parent's key columns are the parent's primary key, so that its
// rows are distinct keys.
std::optional<parsed_check> box_checkable(const std::string& check, std::string_view tables) {
  std::optional<parsed_check> parsed = parse_check(check);
  if (!parsed) return std::nullopt;
  std::vector<std::string> referenced(parsed->columns.size());
  std::transform(parsed->columns.begin(), parsed->columns.end(), referenced.begin(),
                 [](const auto& column) { return column.first; });
  std::vector<std::string> primary_key = primary_key_columns(tables, parsed->parent);
  std::sort(referenced.begin(), referenced.end());
  std::sort(primary_key.begin(), primary_key.end());
  if (primary_key.empty() || referenced != primary_key) return std::nullopt;
  return parsed;
}

}  // namespace

mysql_keys mysql_key_plan(const schema_scripts& schema, std::string_view rules, int warehouses,
                          bool with_foreign_keys, const table_name_map& names, std::size_t budget,
                          bool single_server) {
  // Without foreign keys, nothing of the key script: its unique key only serves them.
  std::vector<std::string> statements =
      with_foreign_keys ? sql_statements(schema.keys) : std::vector<std::string>();
  // A lookup index is added by its table's ALTER, which builds it beside the other tables'
  // keys, and the table's foreign key then uses it.
  for (std::string& index : sql_statements(schema.indexes)) {
    add_to_alter_of_its_table(std::move(index), statements);
  }
  const auto megabytes = [&](std::size_t table) {
    return table_bytes_per_warehouse(table, rules, warehouses) / 1e6;
  };
  const auto job_name = [&](const std::string& statement) {
    return key_job_name(names.in_sql(statement, '\0'));
  };
  mysql_keys keys;
  key_plan& plan = keys.plan;
  plan.sessions = budget;
  std::array<std::optional<std::size_t>, k_table_count> alter_of;
  std::vector<std::size_t> adds_unique_key;
  std::vector<std::string> alters;
  std::vector<std::string> checks;
  for (std::string& statement : statements) {
    if (statement.starts_with("CREATE TEMPORARY TABLE")) {
      keys.check_table = names.in_sql(statement, '`');
    } else if (statement.starts_with("ALTER TABLE")) {
      alters.push_back(std::move(statement));
    } else if (statement.starts_with("INSERT INTO")) {
      checks.push_back(std::move(statement));
    }
  }
  // An ALTER waits for the rows of the tables its foreign keys reference, which it locks too.
  for (const std::string& alter : alters) {
    const std::size_t t = table_number(key_job_table(alter));
    const std::vector<std::string> referenced = referenced_tables(alter);
    std::vector<std::size_t> rows_of = {t};
    std::transform(referenced.begin(), referenced.end(), std::back_inserter(rows_of),
                   [](const std::string& name) { return table_number(name); });
    alter_of[t] = plan.add(
        {.name = job_name(alter),
         .after = {},
         .rows_of = rows_of,
         .locks = {{t, single_server ? mode::share_update_exclusive : mode::access_exclusive}},
         .cost = megabytes(t)},
        key_statement(names.in_sql(alter, '`')));
    if (alter.find("ADD UNIQUE") != std::string::npos) adds_unique_key.push_back(t);
  }
  // A foreign key that references a unique key the script adds waits for it. On a single
  // server the index the key needs in its own table is then built apart, as soon as the
  // table's rows are in, and the ALTER that adds the keys after it only records them; in a
  // cluster each ALTER holds the others' commits, so the fewer the better.
  for (const std::string& alter : alters) {
    const std::string table = key_job_table(alter);
    const std::size_t t = table_number(table);
    key_scheduler::job& adds_keys = plan.jobs[*alter_of[t]];
    for (const std::string& referenced : referenced_tables(alter)) {
      const std::size_t r = table_number(referenced);
      if (r != t &&
          std::find(adds_unique_key.begin(), adds_unique_key.end(), r) != adds_unique_key.end()) {
        adds_keys.after.push_back(*alter_of[r]);
      }
    }
    if (!single_server || adds_keys.after.empty()) continue;
    const std::string index =
        foreign_key_index_alter(alter, primary_key_columns(schema.tables, table));
    if (index.empty()) continue;
    key_scheduler::job builds_index{.name = job_name(index),
                                    .after = {},
                                    .rows_of = {t},
                                    .locks = adds_keys.locks,
                                    .cost = adds_keys.cost};
    adds_keys.cost = 0;
    const std::size_t built =
        plan.add(std::move(builds_index), key_statement(names.in_sql(index, '`')));
    plan.jobs[*alter_of[t]].after.push_back(built);
  }
  // A check whose parent's key is its primary key is proven by the box the parent fills
  // (box_checks.h), read once per parent; the others, and the one whose parent does
  // not fill its box, row by row as the script's check.
  std::map<std::string, std::shared_ptr<parent_box>> boxes;  // by their query
  for (const std::string& check : checks) {
    const std::string table = key_job_table(check);
    const std::size_t c = table_number(table);
    const std::size_t p = table_number(word_after(check, "JOIN"));
    const std::optional<parsed_check> parsed = box_checkable(check, schema.tables);
    // A check proven by its parent's box reads its child in any order, so it needs no index
    // of the child's: where the server lets reads run beside an ALTER, it runs beside its
    // child's ALTER, in ranges of the child's primary key. It still comes after the parent's,
    // whose unique key the row-by-row check names should the box not be full.
    const bool beside_child_alter = parsed && single_server;
    std::vector<std::size_t> after;
    for (const std::size_t t : {c, p}) {
      if (t == c && beside_child_alter) continue;
      if (alter_of[t] && std::find(after.begin(), after.end(), *alter_of[t]) == after.end()) {
        after.push_back(*alter_of[t]);
      }
    }
    const std::uint64_t rows =
        rows_per_warehouse(table) *
        (k_tables[c].per_warehouse ? static_cast<std::uint64_t>(std::max(1, warehouses)) : 1);
    const std::size_t pieces =
        static_cast<std::size_t>(std::min<std::uint64_t>(rows / k_rows_per_check_piece, budget));
    const std::vector<std::string> child_key = primary_key_columns(schema.tables, table);
    const std::string column =
        beside_child_alter && !child_key.empty() ? child_key.front() : word_after(check, "= c.");
    const mode reads = beside_child_alter ? mode::row_share : mode::share;
    const key_scheduler::job job{
        .name = job_name(check),
        .after = after,
        .rows_of = {c, p},
        .locks = {{c, reads}, {p, reads}},
        .cost = megabytes(c) / static_cast<double>(std::max<std::size_t>(1, pieces))};
    std::function<std::string(server_session&)> whole =
        [sql = names.in_sql(check, '`')](server_session&) { return sql; };
    if (parsed) {
      const std::string query = names.in_sql(parent_box_query(*parsed), '`');
      std::shared_ptr<parent_box>& box = boxes[query];
      if (!box) box = std::make_shared<parent_box>(query);
      whole = [parsed = *parsed, box, row_by_row = std::move(whole), names,
               name = job.name](server_session& session) {
        return box_check_sql(parsed, box->bounds(session, name), row_by_row(session),
                             [&names](const std::string& sql) { return names.in_sql(sql, '`'); });
      };
    }
    if (pieces <= 1 || column.empty()) {
      key_statement statement;
      statement.sql_on = std::move(whole);
      plan.add(job, std::move(statement));
      continue;
    }
    const auto range = std::make_shared<check_range>(names.of(table), column, pieces);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
      key_statement statement;
      statement.sql_on = [range, whole, piece, name = job.name](server_session& session) {
        return range->piece(whole(session), piece, session, name);
      };
      plan.add(job, std::move(statement));
    }
  }
  return keys;
}

}  // namespace tpccgen
