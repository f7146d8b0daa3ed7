// The rule sets by which a run draws its rows, side by side: the basic rules (rules/basic/) and
// the benchmark's own population (rules/tpcc/). A rule set gives a block layout for every
// table, so a new rule set is its folder and one more entry in rule_sets(). Constant; safe from
// any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "tables/registry.h"

namespace tpccgen {

struct block_layout;  // writer/block_layout.h

// What a rule set needs fixed for the whole run before its blocks are drawn, from the run's
// seed and the clock read at its start. Returns a line for the console naming what the run's
// users must know of it, or an empty string.
using rules_start = std::string(std::uint64_t seed, std::time_t clock);

// The rules by which a run draws its rows: a block layout for every table, in the order of
// k_tables.
struct rule_set {
  // Takes exactly one layout per table, so that a table left out does not compile.
  template <typename... layout>
  requires(sizeof...(layout) == k_table_count &&
           (std::same_as<layout, block_layout> &&
            ...)) constexpr rule_set(std::string_view rules_name, rules_start* start_run,
                                     const layout&... table_layouts)
      : name(rules_name), start(start_run), layouts{&table_layouts...} {}

  std::string_view name;  // as the command line names it
  // Called once before any table is written, or null: see rules_start.
  rules_start* start;
  std::array<const block_layout*, k_table_count> layouts;

  const block_layout& layout_of(const table_entry& table) const {
    return *layouts[table_index(table)];
  }
};

// Every rule set; the first is the default.
std::span<const rule_set> rule_sets();
// The rule set named `name`, or null.
const rule_set* find_rule_set(std::string_view name);
// "basic or tpcc": the names in order.
std::string rule_set_names();

}  // namespace tpccgen
