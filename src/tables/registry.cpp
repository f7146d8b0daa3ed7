#include "tables/registry.h"

#include <algorithm>
#include <iterator>

#include "rules/basic/tables.h"
#include "rules/tpcc/tables.h"

namespace tpccgen {

namespace {

constexpr rule_set k_rule_sets[] = {
    {"basic", nullptr, basic_warehouse_blocks, basic_item_blocks, basic_stock_blocks,
     basic_district_blocks, basic_customer_blocks, basic_history_blocks, basic_orders_blocks,
     basic_new_orders_blocks, basic_order_line_blocks},
    {"tpcc", tpcc::start_run, tpcc::warehouse_blocks, tpcc::item_blocks, tpcc::stock_blocks,
     tpcc::district_blocks, tpcc::customer_blocks, tpcc::history_blocks, tpcc::orders_blocks,
     basic_new_orders_blocks, tpcc::order_line_blocks},
};

}  // namespace

const table_entry* find_table(std::string_view name) {
  const auto* found = std::find_if(std::begin(k_tables), std::end(k_tables),
                                   [&](const table_entry& table) { return table.name == name; });
  return found == std::end(k_tables) ? nullptr : found;
}

std::string table_names() {
  std::string names;
  for (const table_entry& table : k_tables) {
    if (!names.empty()) names += ", ";
    names += table.name;
  }
  return names;
}

std::span<const rule_set> rule_sets() { return k_rule_sets; }

const rule_set* find_rule_set(std::string_view name) {
  const auto* found = std::find_if(std::begin(k_rule_sets), std::end(k_rule_sets),
                                   [&](const rule_set& rules) { return rules.name == name; });
  return found != std::end(k_rule_sets) ? found : nullptr;
}

std::string rule_set_names() {
  std::string names;
  for (const rule_set& rules : k_rule_sets) {
    if (!names.empty()) names += " or ";
    names += rules.name;
  }
  return names;
}

}  // namespace tpccgen
