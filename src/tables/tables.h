// The nine table writers. Each writes its table for the run's warehouses into
// "<directory>/<table>.csv" (see table_writer.h for how) and throws file_error on failure.
// generate_warehouse also reports where the file landed, unless the run is quiet.
#pragma once

#include <cstdint>

#include "run_settings.h"

namespace tpccgen {

void generate_warehouse(const run_settings& run);
void generate_district(const run_settings& run);
void generate_item(const run_settings& run);  // the catalogue; written only by the first shard
void generate_stock(const run_settings& run);
void generate_customer(const run_settings& run);
void generate_history(const run_settings& run);
void generate_orders(const run_settings& run);
void generate_new_orders(const run_settings& run);
void generate_order_line(const run_settings& run);

// Sizes fixed by the key loops.
inline constexpr std::uint32_t k_districts_per_warehouse = 10;
inline constexpr std::uint32_t k_customers_per_district = 3000;
inline constexpr std::uint32_t k_orders_per_district = 3000;
inline constexpr std::uint32_t k_first_new_order = 2101;
inline constexpr std::uint32_t k_items = 100000;

}  // namespace tpccgen
