#include "load/load_record.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>

#include "tables/registry.h"

namespace tpccgen {

namespace {

// The version of the rows' format: the bytes the generator writes for given settings. It
// changes only with a new format, which a new option brings.
constexpr const char* k_rows_format = "1";

// How a run gives the setting, for a message.
std::string as_option(const std::string& name, const std::string& value) {
  if (name == "seed") return "--seed " + value;
  if (name == "now") return value.empty() ? "the live clock" : "--now '" + value + "'";
  if (name == "warehouses") return "-w " + value;
  if (name == "rules") return "--rules " + value;
  if (name == "partitions") return value == "0" ? "no --partitions" : "--partitions " + value;
  return name + " " + value;
}

// "2, 5-7": the warehouses as ranges, in order.
std::string warehouse_list(const std::vector<int>& warehouses) {
  std::string list;
  for (std::size_t i = 0; i < warehouses.size();) {
    std::size_t end = i;
    while (end + 1 < warehouses.size() && warehouses[end + 1] == warehouses[end] + 1) ++end;
    if (!list.empty()) list += ", ";
    list += std::to_string(warehouses[i]);
    if (end > i) list.append("-").append(std::to_string(warehouses[end]));
    i = end + 1;
  }
  return std::string(warehouses.size() == 1 ? "warehouse " : "warehouses ").append(list);
}

// The ranges of `table` whose every part is committed.
std::vector<std::pair<int, int>> whole_ranges(const std::vector<committed_part>& committed,
                                              const std::string& table) {
  std::map<std::tuple<int, int, int>, std::set<int>> parts_seen;
  for (const committed_part& part : committed) {
    if (part.table == table) parts_seen[{part.first, part.last, part.parts}].insert(part.part);
  }
  std::vector<std::pair<int, int>> ranges;
  for (const auto& [range, parts] : parts_seen) {
    if (static_cast<int>(parts.size()) == std::get<2>(range)) {
      ranges.emplace_back(std::get<0>(range), std::get<1>(range));
    }
  }
  return ranges;
}

}  // namespace

record_settings record_settings_of(const load_identity& identity) {
  return {{"seed", identity.seed},
          {"now", identity.clock},
          {"warehouses", std::to_string(identity.warehouses)},
          {"rules", identity.rules},
          {"partitions", std::to_string(identity.partitions)},
          {"rows format", k_rows_format}};
}

std::optional<std::string> settings_difference(const record_settings& staged,
                                               const record_settings& run) {
  for (const auto& setting : run) {
    const std::string& name = setting.first;
    const std::string& value = setting.second;
    const auto found = std::find_if(staged.begin(), staged.end(),
                                    [&](const auto& kept) { return kept.first == name; });
    // A staging area made before the tables had partitions has none.
    const std::string staged_value =
        found != staged.end() ? found->second : (name == "partitions" ? "0" : "(none)");
    if (staged_value != value) {
      return "staging was created with " + as_option(name, staged_value) + ", this run has " +
             as_option(name, value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> overlap_with(const std::vector<committed_part>& committed, int first,
                                        int last) {
  std::set<int> shared;
  for (const committed_part& part : committed) {
    if (part.first == 0) continue;  // the item table, which has no warehouses
    for (int w = std::max(first, part.first); w <= std::min(last, part.last); ++w) shared.insert(w);
  }
  if (shared.empty()) return std::nullopt;
  const std::vector<int> warehouses(shared.begin(), shared.end());
  return warehouse_list(warehouses) + (warehouses.size() == 1 ? " has" : " have") +
         " rows in the staging area already";
}

std::string missing_rows(const std::vector<committed_part>& committed,
                         const std::vector<std::string>& tables, int warehouses) {
  std::set<int> missing;
  bool item_missing = false;
  for (const std::string& table : tables) {
    const std::vector<std::pair<int, int>> ranges = whole_ranges(committed, table);
    if (table == "item") {
      item_missing = ranges.empty();
      continue;
    }
    for (int w = 1; w <= warehouses; ++w) {
      const bool covered = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
        return range.first <= w && w <= range.second;
      });
      if (!covered) missing.insert(w);
    }
  }
  std::string message;
  if (!missing.empty()) {
    message = "the rows of " + warehouse_list({missing.begin(), missing.end()}) + " are missing";
  }
  if (item_missing) {
    message += std::string(message.empty() ? "" : ", and ") + "the item table's rows are missing";
  }
  return message;
}

std::size_t whole_range_count(const std::vector<committed_part>& committed) {
  std::set<std::string> tables;
  for (const committed_part& part : committed) tables.insert(part.table);
  return std::accumulate(tables.begin(), tables.end(), std::size_t{0},
                         [&](std::size_t count, const std::string& table) {
                           return count + whole_ranges(committed, table).size();
                         });
}

bool range_complete(const std::vector<committed_part>& committed, const std::string& table,
                    int first, int last) {
  const std::vector<std::pair<int, int>> ranges = whole_ranges(committed, table);
  return std::find(ranges.begin(), ranges.end(), std::pair(first, last)) != ranges.end();
}

std::vector<std::string> resume_cleanup_sql(const std::vector<committed_part>& committed, int first,
                                            int last) {
  std::vector<std::string> statements;
  for (const table_entry& table : k_tables) {
    const std::string name(table.name);
    const std::vector<std::pair<int, int>> ranges = whole_ranges(committed, name);
    const std::string record =
        std::string("DELETE FROM ") + k_record_ranges_table + " WHERE table_name = '" + name + "'";
    if (!table.per_warehouse) {
      if (first == 1 && ranges.empty()) {
        statements.push_back("DELETE FROM " + name);
        statements.push_back(record);
      }
      continue;
    }
    const auto found =
        std::find_if(table.columns.begin(), table.columns.end(),
                     [](const tpccgen::column& field) { return field.name.ends_with("w_id"); });
    const std::string warehouse(found->name);
    std::string rows_kept;
    std::string parts_kept;
    for (const auto& [range_first, range_last] : ranges) {
      rows_kept += rows_kept.empty() ? "" : " OR ";
      rows_kept += warehouse + " BETWEEN " + std::to_string(range_first) + " AND " +
                   std::to_string(range_last);
      parts_kept += parts_kept.empty() ? "" : " OR ";
      parts_kept += "(first_warehouse = " + std::to_string(range_first) +
                    " AND last_warehouse = " + std::to_string(range_last) + ")";
    }
    const std::string span = " BETWEEN " + std::to_string(first) + " AND " + std::to_string(last);
    std::string delete_rows = "DELETE FROM ";
    delete_rows.append(name).append(" WHERE ").append(warehouse).append(span);
    if (!rows_kept.empty()) delete_rows.append(" AND NOT (").append(rows_kept).append(")");
    statements.push_back(std::move(delete_rows));
    std::string delete_parts = record;
    delete_parts.append(" AND first_warehouse").append(span);
    if (!parts_kept.empty()) delete_parts.append(" AND NOT (").append(parts_kept).append(")");
    statements.push_back(std::move(delete_parts));
  }
  return statements;
}

std::string rows_refusal(const record_settings& staged,
                         const std::vector<committed_part>& committed, const load_identity& run,
                         int first, int last, bool resume) {
  if (const auto difference = settings_difference(staged, record_settings_of(run))) {
    return *difference + ": every step takes the create step's --seed, --now, -w, --rules and --partitions";
  }
  if (resume) return {};
  if (const auto overlap = overlap_with(committed, first, last)) {
    return *overlap + ": --resume loads only what is missing";
  }
  return {};
}

std::string keys_refusal(const record_settings& staged,
                         const std::vector<committed_part>& committed) {
  const auto found = std::find_if(staged.begin(), staged.end(), [](const auto& setting) {
    return setting.first == "warehouses";
  });
  int warehouses = 0;
  if (found != staged.end()) {
    std::from_chars(found->second.data(), found->second.data() + found->second.size(), warehouses);
  }
  if (warehouses < 1) return "the staging area's record holds no warehouse count";
  std::vector<std::string> tables(std::size(k_tables));
  std::transform(std::begin(k_tables), std::end(k_tables), tables.begin(),
                 [](const table_entry& table) { return std::string(table.name); });
  return missing_rows(committed, tables, warehouses);
}

std::vector<std::string> record_create_sql(
    const record_settings& settings, std::string_view text_type,
    const std::function<std::string(const std::string&)>& literal) {
  const std::string text(text_type);
  std::vector<std::string> statements = {
      std::string("CREATE TABLE ") + k_record_settings_table + " (setting " + text +
          " PRIMARY KEY, value " + text + " NOT NULL)",
      std::string("CREATE TABLE ") + k_record_ranges_table + " (table_name " + text +
          " NOT NULL, first_warehouse INTEGER NOT NULL, last_warehouse INTEGER NOT NULL,"
          " part INTEGER NOT NULL, parts INTEGER NOT NULL)"};
  for (const auto& [name, value] : settings) {
    statements.push_back(std::string("INSERT INTO ") + k_record_settings_table + " VALUES (" +
                         literal(name) + ", " + literal(value) + ")");
  }
  return statements;
}

std::string record_part_sql(const committed_part& part) {
  return std::string("INSERT INTO ") + k_record_ranges_table + " VALUES ('" + part.table + "', " +
         std::to_string(part.first) + ", " + std::to_string(part.last) + ", " +
         std::to_string(part.part) + ", " + std::to_string(part.parts) + ")";
}

std::string record_settings_query() {
  return std::string("SELECT setting, value FROM ") + k_record_settings_table;
}

std::string record_parts_query() {
  return std::string("SELECT table_name, first_warehouse, last_warehouse, part, parts FROM ") +
         k_record_ranges_table;
}

record_settings settings_from_rows(const text_rows& rows) {
  record_settings settings(rows.size());
  std::transform(rows.begin(), rows.end(), settings.begin(), [](const std::vector<std::string>& row) {
    return std::make_pair(row.at(0), row.at(1));
  });
  return settings;
}

std::vector<committed_part> parts_from_rows(const text_rows& rows) {
  std::vector<committed_part> parts(rows.size());
  std::transform(rows.begin(), rows.end(), parts.begin(), [](const std::vector<std::string>& row) {
    return committed_part{row.at(0), std::stoi(row.at(1)), std::stoi(row.at(2)),
                          std::stoi(row.at(3)), std::stoi(row.at(4))};
  });
  return parts;
}

}  // namespace tpccgen
