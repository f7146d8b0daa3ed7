#include "load/table_name_map.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tpccgen {

namespace {

bool is_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return lower;
}

std::size_t index_of(std::string_view table) {
  for (std::size_t i = 0; i < k_table_count; ++i) {
    if (k_tables[i].name == table) return i;
  }
  return k_table_count;
}

std::string quoted(std::string_view name, char quote) {
  if (quote == '\0') return std::string(name);
  return quote + std::string(name) + quote;
}

}  // namespace

table_name_map::table_name_map() {
  for (std::size_t i = 0; i < k_table_count; ++i) names_[i] = k_tables[i].name;
}

void table_name_map::rename(std::string_view assignment) {
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    throw std::invalid_argument("expected TABLE=NAME, got '" + std::string(assignment) + "'");
  }
  const std::string_view table = assignment.substr(0, equals);
  const std::string_view name = assignment.substr(equals + 1);
  const std::size_t index = index_of(table);
  if (index == k_table_count) {
    throw std::invalid_argument("no table '" + std::string(table) +
                                "': expected one of warehouse, district, item, stock, customer, "
                                "history, orders, new_orders, order_line");
  }
  if (names_[index] != table) {
    throw std::invalid_argument(std::string(table) + " is renamed twice");
  }
  if (name.empty() || name.size() > k_max_table_name ||
      std::isdigit(static_cast<unsigned char>(name.front())) != 0 ||
      !std::all_of(name.begin(), name.end(), is_name_character)) {
    throw std::invalid_argument("expected a name of letters, digits and '_', not first a digit, at most " +
                                std::to_string(k_max_table_name) + " characters, got '" +
                                std::string(name) + "'");
  }
  if (lower_case(name).starts_with("tpccgen_")) {
    throw std::invalid_argument("'" + std::string(name) +
                                "': names that start with tpccgen_ are the load's own");
  }
  for (std::size_t i = 0; i < k_table_count; ++i) {
    if (i != index && lower_case(names_[i]) == lower_case(name)) {
      throw std::invalid_argument("'" + std::string(name) + "' is the name of the " +
                                  std::string(k_tables[i].name) + " table already");
    }
  }
  names_[index] = name;
}

const std::string& table_name_map::of(std::string_view table) const {
  const std::size_t index = index_of(table);
  if (index == k_table_count) throw std::logic_error("no table " + std::string(table));
  return names_[index];
}

std::string table_name_map::identifier(std::string_view table, char quote) const {
  const std::string& name = of(table);
  return name == table ? name : quoted(name, quote);
}

std::string table_name_map::in_sql(std::string_view statement, char quote) const {
  std::string rewritten;
  rewritten.reserve(statement.size());
  std::size_t at = 0;
  while (at < statement.size()) {
    const char c = statement[at];
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted string or name, its doubled quotes included, as it is.
      std::size_t end = at + 1;
      while (end < statement.size() &&
             (statement[end] != c || (end + 1 < statement.size() && statement[end + 1] == c))) {
        end += statement[end] == c ? 2U : 1U;
      }
      end = std::min(end + 1, statement.size());
      rewritten.append(statement.substr(at, end - at));
      at = end;
      continue;
    }
    if (!is_name_character(c)) {
      rewritten += c;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < statement.size() && is_name_character(statement[end])) ++end;
    const std::string_view word = statement.substr(at, end - at);
    std::string replacement(word);
    for (std::size_t i = 0; i < k_table_count; ++i) {
      const std::string_view table = k_tables[i].name;
      if (names_[i] == table || !word.starts_with(table)) continue;
      if (word.size() == table.size() || word[table.size()] == '_') {
        replacement = quoted(names_[i] + std::string(word.substr(table.size())), quote);
        break;
      }
    }
    rewritten += replacement;
    at = end;
  }
  return rewritten;
}

std::string table_name_map::as_options() const {
  std::string options;
  for (std::size_t i = 0; i < k_table_count; ++i) {
    if (names_[i] != k_tables[i].name) {
      options += " --table-name " + std::string(k_tables[i].name) + "=" + names_[i];
    }
  }
  return options;
}

std::string table_name_map::as_sql_list() const {
  std::string list;
  for (const std::string& name : names_) list += (list.empty() ? "'" : ", '") + name + "'";
  return list;
}

}  // namespace tpccgen
