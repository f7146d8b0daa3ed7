#include "tables/registry.h"

#include "tables/tables.h"

namespace tpccgen {

namespace {

constexpr rule_set k_rule_sets[] = {
    {"basic", basic_warehouse_blocks, basic_item_blocks, basic_stock_blocks, basic_district_blocks,
     basic_customer_blocks, basic_history_blocks, basic_orders_blocks, basic_new_orders_blocks,
     basic_order_line_blocks},
};

}  // namespace

std::string table_entry::header_line() const {
  std::string line;
  for (const column& field : columns) {
    if (!line.empty()) line += ',';
    line += field.name;
  }
  return line + '\n';
}

const table_entry* find_table(std::string_view name) {
  for (const table_entry& table : k_tables) {
    if (table.name == name) return &table;
  }
  return nullptr;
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

}  // namespace tpccgen
