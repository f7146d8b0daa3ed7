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
  if (name == "now") {
    if (value.empty()) return "the live clock";
    if (value.starts_with(k_live_clock_from)) {
      return "the live clock from " + value.substr(std::string_view(k_live_clock_from).size());
    }
    return "--now '" + value + "'";
  }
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

// A range of a table as its sessions committed it: its warehouses and how many parts it has.
using range_key = std::tuple<int, int, int>;  // first, last, parts

// The ranges of `table` whose every part is committed, in order.
std::vector<range_key> whole_ranges(const std::vector<committed_part>& committed,
                                    const std::string& table) {
  std::map<range_key, std::set<int>> parts_seen;
  for (const committed_part& part : committed) {
    if (part.table == table) parts_seen[{part.first, part.last, part.parts}].insert(part.part);
  }
  std::vector<range_key> ranges;
  for (const auto& [range, parts] : parts_seen) {
    if (static_cast<int>(parts.size()) == std::get<2>(range)) ranges.push_back(range);
  }
  return ranges;
}

// The ranges of `table` not whole that share a warehouse with first..last.
std::vector<range_key> partial_ranges_within(const std::vector<committed_part>& committed,
                                             const std::string& table, int first, int last) {
  const std::vector<range_key> whole = whole_ranges(committed, table);
  std::set<range_key> partial;
  for (const committed_part& part : committed) {
    const range_key range{part.first, part.last, part.parts};
    if (part.table == table && part.first <= last && part.last >= first &&
        std::find(whole.begin(), whole.end(), range) == whole.end()) {
      partial.insert(range);
    }
  }
  return {partial.begin(), partial.end()};
}

// "column BETWEEN a AND b OR ...", one term a range.
std::string any_between(const std::string& column, const std::vector<std::pair<int, int>>& spans) {
  std::string condition;
  for (const auto& [first, last] : spans) {
    condition += condition.empty() ? "" : " OR ";
    condition += column + " BETWEEN " + std::to_string(first) + " AND " + std::to_string(last);
  }
  return condition;
}

// "(first_warehouse = a AND last_warehouse = b AND parts = c) OR ...", one term a range.
std::string any_range(const std::vector<range_key>& ranges) {
  std::string condition;
  for (const auto& [first, last, parts] : ranges) {
    condition += condition.empty() ? "" : " OR ";
    condition += "(first_warehouse = " + std::to_string(first) +
                 " AND last_warehouse = " + std::to_string(last) +
                 " AND parts = " + std::to_string(parts) + ")";
  }
  return condition;
}

}  // namespace

committed_rows::committed_rows(const std::vector<committed_part>& committed) {
  std::set<std::string> tables;
  for (const committed_part& part : committed) tables.insert(part.table);
  for (const std::string& table : tables) {
    std::vector<std::pair<int, int>>& ranges = ranges_[table];
    for (const auto& [first, last, parts] : whole_ranges(committed, table)) {
      ranges.emplace_back(first, last);
    }
    std::vector<std::pair<int, int>>& spans = spans_[table];
    for (const auto& [first, last] : ranges) {
      if (!spans.empty() && first <= spans.back().second + 1) {
        spans.back().second = std::max(spans.back().second, last);
      } else {
        spans.emplace_back(first, last);
      }
    }
  }
}

bool committed_rows::holds(const std::string& table, int warehouse) const {
  const auto found = spans_.find(table);
  if (found == spans_.end()) return false;
  const std::vector<std::pair<int, int>>& spans = found->second;
  // The last span that starts at or before the warehouse.
  const auto after = std::upper_bound(
      spans.begin(), spans.end(), warehouse,
      [](int value, const std::pair<int, int>& span) { return value < span.first; });
  return after != spans.begin() && std::prev(after)->second >= warehouse;
}

std::size_t committed_rows::ranges_within(int first, int last) const {
  std::size_t count = 0;
  for (const auto& [table, ranges] : ranges_) {
    count += static_cast<std::size_t>(
        std::count_if(ranges.begin(), ranges.end(), [&](const std::pair<int, int>& range) {
          return range.first == 0 ? first == 1 : range.first <= last && range.second >= first;
        }));
  }
  return count;
}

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
  const committed_rows in(committed);
  std::set<int> missing;
  bool item_missing = false;
  for (const std::string& table : tables) {
    if (table == "item") {
      item_missing = !in.holds(table, 0);
      continue;
    }
    for (int w = 1; w <= warehouses; ++w) {
      if (!in.holds(table, w)) missing.insert(w);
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

std::vector<std::string> resume_cleanup_sql(const std::vector<committed_part>& committed, int first,
                                            int last) {
  std::vector<std::string> statements;
  for (const table_entry& table : k_tables) {
    const std::string name(table.name);
    const std::string record =
        std::string("DELETE FROM ") + k_record_ranges_table + " WHERE table_name = '" + name + "'";
    if (!table.per_warehouse) {
      if (first == 1 && !committed_rows(committed).holds(name, 0)) {
        statements.push_back("DELETE FROM " + name);
        statements.push_back(record);
      }
      continue;
    }
    const auto found =
        std::find_if(table.columns.begin(), table.columns.end(),
                     [](const tpccgen::column& field) { return field.name.ends_with("w_id"); });
    const std::string warehouse(found->name);
    std::vector<std::pair<int, int>> kept;
    for (const auto& [range_first, range_last, parts] : whole_ranges(committed, name)) {
      kept.emplace_back(range_first, range_last);
    }
    const std::vector<range_key> partial = partial_ranges_within(committed, name, first, last);
    std::vector<std::pair<int, int>> taken_out = {{first, last}};
    for (const auto& [range_first, range_last, parts] : partial) {
      taken_out.emplace_back(range_first, range_last);
    }
    std::string delete_rows = "DELETE FROM ";
    delete_rows.append(name).append(" WHERE ");
    if (taken_out.size() == 1) {
      delete_rows.append(any_between(warehouse, taken_out));
    } else {
      delete_rows.append("(").append(any_between(warehouse, taken_out)).append(")");
    }
    if (!kept.empty()) {
      delete_rows.append(" AND NOT (").append(any_between(warehouse, kept)).append(")");
    }
    statements.push_back(std::move(delete_rows));
    if (!partial.empty()) statements.push_back(record + " AND (" + any_range(partial) + ")");
  }
  return statements;
}

std::string rows_refusal(const record_settings& staged,
                         const std::vector<committed_part>& committed, const load_identity& run,
                         const rows_step& step) {
  if (const auto difference = settings_difference(staged, record_settings_of(run))) {
    const auto clock = std::find_if(staged.begin(), staged.end(),
                                    [](const auto& setting) { return setting.first == "now"; });
    const bool live = clock != staged.end() && clock->second.starts_with(k_live_clock_from);
    return *difference +
           (live ? ": the dates of a load on the live clock cannot be drawn again by another"
                   " run; load it anew, with --now at every step to load in steps or to resume"
                 : ": every step takes the create step's --seed, --now, -w, --rules and"
                   " --partitions");
  }
  if (!step.resume) {
    if (const auto overlap = overlap_with(committed, step.first, step.last)) {
      return *overlap + ": --resume loads only what is missing";
    }
  }
  if (step.keys) {
    // What this run will have sent once its rows are in, as if committed whole.
    std::vector<committed_part> after = committed;
    for (const table_entry& table : k_tables) {
      if (table.per_warehouse) {
        after.push_back({std::string(table.name), step.first, step.last, 1, 1});
      } else if (step.first == 1) {
        after.push_back({std::string(table.name), 0, 0, 1, 1});
      }
    }
    const std::string missing = keys_refusal(staged, after);
    if (!missing.empty()) {
      return "the keys step would lack rows: " + missing +
             ": run --load-step rows for them, or this command without --shard";
    }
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
          " part INTEGER NOT NULL, parts INTEGER NOT NULL,"
          " PRIMARY KEY (table_name, first_warehouse, last_warehouse, parts, part))"};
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

std::string record_conflict_query(const committed_part& part) {
  const std::string first = std::to_string(part.first);
  const std::string last = std::to_string(part.last);
  return std::string("SELECT first_warehouse, last_warehouse FROM ") + k_record_ranges_table +
         " WHERE table_name = '" + part.table + "' AND first_warehouse <= " + last +
         " AND last_warehouse >= " + first + " AND NOT (first_warehouse = " + first +
         " AND last_warehouse = " + last + " AND parts = " + std::to_string(part.parts) +
         " AND part < " + std::to_string(part.part) + ")";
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
