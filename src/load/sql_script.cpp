#include "load/sql_script.h"

#include <cctype>


namespace tpccgen {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_trimmed(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(separator, at);
    parts.emplace_back(trimmed(text.substr(at, next == std::string_view::npos ? next : next - at)));
    if (next == std::string_view::npos) return parts;
    at = next + separator.size();
  }
}

std::optional<std::vector<std::string>> names_after(std::string_view statement,
                                                    std::string_view opening) {
  const std::size_t at = statement.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t first = at + opening.size();
  return split_trimmed(statement.substr(first, statement.find(')', first) - first), ",");
}

std::vector<std::string> sql_statements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    line = line.substr(0, line.find("--"));
    if (trimmed(line).empty()) continue;
    current.append(line).push_back('\n');
    if (trimmed(line).back() == ';') {
      std::string_view statement = trimmed(current);
      statement.remove_suffix(1);
      statements.emplace_back(trimmed(statement));
      current.clear();
    }
  }
  if (!trimmed(current).empty()) statements.emplace_back(trimmed(current));
  return statements;
}

std::string word_after(std::string_view statement, std::string_view keyword) {
  std::size_t at = statement.find(keyword);
  if (at == std::string_view::npos) return {};
  at += keyword.size();
  while (at < statement.size() && is_blank(statement[at])) ++at;
  std::size_t end = at;
  while (end < statement.size() && !is_blank(statement[end]) && statement[end] != '(') ++end;
  return std::string(statement.substr(at, end - at));
}

std::string without_foreign_keys(std::string_view create_table) {
  const std::size_t open = create_table.find('(');
  const std::size_t close = create_table.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::string(create_table);
  }
  // The items of the column list: split at the commas outside any inner parentheses.
  std::vector<std::string_view> kept;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t at = open + 1; at <= close; ++at) {
    const char c = create_table[at];
    if (c == '(') ++depth;
    if (c == ')' && at != close) --depth;
    if ((c == ',' && depth == 0) || at == close) {
      const std::string_view item = create_table.substr(start, at - start);
      if (item.find("FOREIGN KEY") == std::string_view::npos) kept.push_back(item);
      start = at + 1;
    }
  }
  std::string statement(create_table.substr(0, open + 1));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) statement += ',';
    statement += kept[i];
  }
  statement += create_table.substr(close);
  return statement;
}

}  // namespace tpccgen
