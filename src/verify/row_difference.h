// How the first difference between a table's generated rows and the rows found (in a file, in
// a database) is named: by the table's key and the column that differs. Every table's rows come
// in the order of its key (warehouse, then district, then the row's own number), so a found row
// whose key is past the generated one's is a generated row missing, and one before it a row
// more than generated. Plain functions over rows split into fields; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/row_format.h"
#include "tables/registry.h"

namespace tpccgen {

using row_fields = std::vector<std::string_view>;

// The key columns of `table`, as places in its columns, most significant first: stock's are
// s_w_id, then s_i_id.
std::span<const std::size_t> key_columns(const table_entry& table);

// `row` (a line of text in `format`, without its line feed) cut at every separator.
row_fields split_row(std::string_view row, const row_format& format);

// "(s_w_id 2, s_i_id 54321)": the key of `row`.
std::string key_text(const table_entry& table, const row_fields& row);

// Whether field `column` found is the generated one: byte for byte in files, as typed values in
// a database.
using same_field = std::function<bool(std::size_t column, std::string_view found,
                                      std::string_view generated)>;

// The first difference at a row that differs: `generated` is the row that should be there and
// `found` the row there, each with the row after it (null at the end). Returns, without the
// table's name: "row (s_w_id 2, s_i_id 54321): s_quantity is 57, generated 56", "row (...)
// missing", "rows missing from (...) to before (...)", "1 row more than generated (...)" or
// "rows more than generated, from (...)".
std::string row_difference(const table_entry& table, const row_fields& generated,
                           const row_fields* next_generated, const row_fields& found,
                           const row_fields* next_found, const same_field& same);

// "10,000,000": a count with its thousands separated.
std::string grouped(std::uint64_t count);

// "N rows more than generated" (1 row ...) and the first one's key: for rows found after the
// last generated one.
std::string rows_more_than_generated(const table_entry& table, std::uint64_t count,
                                     const row_fields& first);

}  // namespace tpccgen
