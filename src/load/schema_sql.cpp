/*
 * Looks up embedded SQL scripts by path and hands out views of their text without copying it. One
 * linear search serves both the exact lookup and the one that falls back from a rule set's folder
 * to the shared one.
 */
#include "load/schema_sql.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tpccgen {

namespace {

const schema_file* find_schema_file(std::string_view path) {
  const std::span<const schema_file> files = schema_files();
  const auto found = std::find_if(files.begin(), files.end(),
                                  [&](const schema_file& file) { return file.path == path; });
  return found != files.end() ? &*found : nullptr;
}

// The script `name` of the rule set `rules`: its own, else the one every rule set shares; null
// when there is neither.
const schema_file* rules_script(std::string_view rules, const std::string& name) {
  // With rules "tpcc" and name "a-keys.sql", tries "tpcc/a-keys.sql", then "a-keys.sql".
  const schema_file* own = find_schema_file(std::string(rules) + "/" + name);
  return own != nullptr ? own : find_schema_file(name);
}

std::string_view required_script(std::string_view rules, const std::string& name) {
  const schema_file* file = rules_script(rules, name);
  // Thrown only after both places were tried, though the message names just the shared path.
  if (file == nullptr) throw std::logic_error("schema/" + name + " is not built into the program");
  return file->text;
}

}  // namespace

// Matches the path exactly, without the fallback.
std::string_view schema_text(std::string_view path) {
  const schema_file* file = find_schema_file(path);
  if (file == nullptr) {
    throw std::logic_error("schema/" + std::string(path) + " is not built into the program");
  }
  return file->text;
}

schema_scripts schema_of(std::string_view database, std::string_view rules) {
  const std::string name(database);
  // Looked up without the throwing helper because this script is optional: null becomes an empty
  // view below.
  const schema_file* indexes = rules_script(rules, name + "-indexes.sql");
  return {.tables = required_script(rules, name + ".sql"),
          .keys = required_script(rules, name + "-keys.sql"),
          .indexes = indexes != nullptr ? indexes->text : std::string_view()};
}

}  // namespace tpccgen
