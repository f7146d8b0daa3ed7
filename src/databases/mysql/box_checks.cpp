#include "databases/mysql/box_checks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "load/sql_script.h"

namespace tpccgen {

namespace {

// The column `alias.column` names, or empty when it names another alias.
std::string column_of(const std::string& name, std::string_view alias) {
  return name.starts_with(alias) ? name.substr(alias.size()) : std::string();
}

}  // namespace

std::optional<parsed_check> parse_check(const std::string& check) {
  parsed_check parsed;
  parsed.key = word_after(check, "key_check (");
  if (!parsed.key.empty() && parsed.key.back() == ')') parsed.key.pop_back();
  parsed.child = word_after(check, "FROM");
  parsed.parent = word_after(check, "JOIN");
  const std::size_t join = check.find("JOIN");
  const std::size_t on = check.find(" ON ", join);
  const std::size_t where = check.find("WHERE", on);
  if (parsed.key.empty() || join == std::string::npos || on == std::string::npos ||
      where == std::string::npos) {
    return std::nullopt;
  }
  for (const std::string& condition :
       split_trimmed(std::string_view(check).substr(on + 4, where - on - 4), " AND ")) {
    const std::size_t equals = condition.find(" = ");
    if (equals == std::string::npos) return std::nullopt;
    const std::string parent = column_of(condition.substr(0, equals), "p.");
    const std::string child = column_of(std::string(trimmed(condition.substr(equals + 3))), "c.");
    if (parent.empty() || child.empty()) return std::nullopt;
    parsed.columns.emplace_back(parent, child);
  }
  return parsed;
}

std::vector<std::string> primary_key_columns(std::string_view tables_script,
                                             const std::string& table) {
  for (const std::string& statement : sql_statements(tables_script)) {
    if (word_after(statement, "CREATE TABLE") != table) continue;
    return names_after(statement, "PRIMARY KEY (").value_or(std::vector<std::string>());
  }
  return {};
}

std::string parent_box_query(const parsed_check& check) {
  std::string query = "SELECT COUNT(*)";
  for (const auto& column : check.columns) {
    query.append(", MIN(").append(column.first).append("), MAX(").append(column.first).append(")");
  }
  return query.append(" FROM ").append(check.parent);
}

const std::optional<std::vector<std::pair<long long, long long>>>& parent_box::bounds(
    server_session& session, const std::string& step) {
  std::call_once(read_, [&] {
    const text_rows found = session.rows(query_, step);
    if (found.empty() || found.front().size() % 2 != 1) return;
    const std::vector<std::string>& row = found.front();
    if (std::any_of(row.begin(), row.end(),
                    [](const std::string& field) { return field.empty(); })) {
      return;  // no rows
    }
    std::vector<std::pair<long long, long long>> bounds;
    long double cells = 1;
    for (std::size_t i = 1; i + 1 < row.size(); i += 2) {
      bounds.emplace_back(std::stoll(row[i]), std::stoll(row[i + 1]));
      cells *= static_cast<long double>(bounds.back().second - bounds.back().first + 1);
    }
    if (cells == static_cast<long double>(std::stoll(row.front()))) bounds_ = std::move(bounds);
  });
  return bounds_;
}

std::string box_check_sql(const parsed_check& check,
                          const std::optional<std::vector<std::pair<long long, long long>>>& box,
                          const std::string& row_by_row,
                          const std::function<std::string(const std::string&)>& in_sql) {
  if (!box) return row_by_row;
  std::string sql = "INSERT INTO key_check (" + check.key + ") SELECT count(*) FROM " +
                    check.child + " AS c WHERE NOT (";
  for (std::size_t i = 0; i < check.columns.size(); ++i) {
    sql.append(i == 0 ? "" : " AND ").append("c.").append(check.columns[i].second);
    sql.append(" BETWEEN ").append(std::to_string((*box)[i].first));
    sql.append(" AND ").append(std::to_string((*box)[i].second));
  }
  return in_sql(sql.append(")"));
}

}  // namespace tpccgen
