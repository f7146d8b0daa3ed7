/*
 * Holds the two rule sets, basic and tpcc, in one constant table and answers lookups from it. The
 * full listing, the search by name and the joined names all read that table, so a set added there
 * appears in all three.
 */
#include "rules/rule_set.h"

#include <algorithm>
#include <iterator>

#include "rules/basic/tables.h"
#include "rules/tpcc/tables.h"

namespace tpccgen {

namespace {

constexpr rule_set k_rule_sets[] = {
    {"basic", nullptr, basic::warehouse_blocks, basic::item_blocks, basic::stock_blocks,
     basic::district_blocks, basic::customer_blocks, basic::history_blocks, basic::orders_blocks,
     basic::new_orders_blocks, basic::order_line_blocks},
    // The new-order list is the basic rules' own: it has no random values.
    {"tpcc", tpcc::start_run, tpcc::warehouse_blocks, tpcc::item_blocks, tpcc::stock_blocks,
     tpcc::district_blocks, tpcc::customer_blocks, tpcc::history_blocks, tpcc::orders_blocks,
     basic::new_orders_blocks, tpcc::order_line_blocks},
};

}  // namespace

std::span<const rule_set> rule_sets() { return k_rule_sets; }

// Matches the whole name exactly, case included. An unknown name gives nullptr, so the caller must
// test the result; a found pointer stays valid for the whole program.
const rule_set* find_rule_set(std::string_view name) {
  const auto* found = std::find_if(std::begin(k_rule_sets), std::end(k_rule_sets),
                                   [&](const rule_set& rules) { return rules.name == name; });
  return found != std::end(k_rule_sets) ? found : nullptr;
}

std::string rule_set_names() { return joined_names(k_rule_sets, " or "); }

}  // namespace tpccgen
