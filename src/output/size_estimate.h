// About how many bytes a table's file takes, known before a row is drawn: from each table's
// bytes per warehouse and its compression ratios, measured on the generator's own output, and
// the digits the warehouse numbers gain as they grow. Within a few percent of the file for any
// warehouse range; a compression level above 1 takes somewhat less than the estimate. Plain
// functions of constants; any thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/compressed.h"
#include "tables/registry.h"

namespace tpccgen {

// The bytes of `table`'s file with the rows of warehouses first..last (a table without rows
// per warehouse: its one set of rows, whatever the range), header included, under the rule
// set named `rules` (basic or tpcc), compressed as `kind`.
// REQUIRES: 1 <= first <= last.
std::uint64_t estimated_table_bytes(const table_entry& table, std::string_view rules,
                                    compression kind, int first, int last);

// The rows of `table` for warehouses first..last (a table without rows per warehouse: its one
// set); order_line's are about, 10 lines per order on average.
// REQUIRES: 1 <= first <= last.
std::uint64_t estimated_table_rows(const table_entry& table, int first, int last);

// The bytes of the files of `tables` (by k_tables) that a run of warehouses first..last
// writes: the item table's only when first is 1, as only the first shard writes it.
std::uint64_t estimated_files_bytes(const std::bitset<k_table_count>& tables,
                                    std::string_view rules, compression kind, int first, int last);

// The largest W in 1..max_warehouses whose files of `tables` (all of warehouses 1..W) take at
// most `bytes`; 0 when one warehouse's take more. The estimate grows with W, so a binary search.
int warehouses_within(std::uint64_t bytes, const std::bitset<k_table_count>& tables,
                      std::string_view rules, compression kind, int max_warehouses);

// About how many rows the table named `table` has per warehouse (the item table: in all;
// order_line: 10 lines per order on average); 0 for a name that is no table's.
std::uint64_t rows_per_warehouse(std::string_view table);

// A size as --size takes it: a number (digits, perhaps a fraction: "1.5") and its unit, B,
// kB, MB, GB, TB (powers of 1000) or KiB, MiB, GiB, TiB (powers of 1024), nothing between or
// after; the whole bytes it holds, or nullopt for any other text or one past 2^62 bytes.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

// `bytes` for a person: "3.3 TB", "1.3 GB", "200 MB", "12 kB" (powers of 1000).
std::string byte_size_text(std::uint64_t bytes);

}  // namespace tpccgen
