// A foreign key's check of a MySQL or MariaDB load proven by the box its parent's key fills.
// When the parent's rows are N distinct keys (the columns the key references are its primary
// key's) and N is the number of keys in the box their least and greatest values span, column
// by column, the parent holds every key of that box; then a child's row has its parent exactly
// when its columns fall inside the box, which one scan of the child proves, with no lookup
// into the parent and no index of the child's. The tables the load makes always fill their
// boxes (warehouses 1..W, districts 1..10 of each, items 1..100000, ...). A parent that does
// not fill its box (rows missing) is checked row by row, as the key script's check does.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "load/server_load.h"

namespace tpccgen {

// A check of the key script ("INSERT INTO key_check (<key>) SELECT count(*) FROM <child> AS c
// ... LEFT JOIN <parent> AS p ... ON p.<a> = c.<x> AND ... WHERE ..."), read.
struct parsed_check {
  std::string key;
  std::string child;
  std::string parent;
  std::vector<std::pair<std::string, std::string>> columns;  // (parent's, child's), in order
};

// The check's parts; nullopt for a statement of another shape.
std::optional<parsed_check> parse_check(const std::string& check);

// The columns of `table`'s primary key as `tables_script` (CREATE TABLE statements) declares
// them; empty when it declares none.
std::vector<std::string> primary_key_columns(std::string_view tables_script,
                                             const std::string& table);

// The query that reads a parent's box: its row count, then each column's least and greatest
// value, in the order of `check`'s columns (names as generated).
std::string parent_box_query(const parsed_check& check);

// The box of one parent's key, read once by the first check that needs it.
class parent_box {
 public:
  // `query`: parent_box_query()'s, with the names the tables are loaded under.
  explicit parent_box(std::string query) : query_(std::move(query)) {}

  // The least and greatest value of each column, or nullopt when the rows do not fill the box
  // they span (or there are none).
  const std::optional<std::vector<std::pair<long long, long long>>>& bounds(
      server_session& session, const std::string& step);

 private:
  std::string query_;
  std::once_flag read_;
  std::optional<std::vector<std::pair<long long, long long>>> bounds_;
};

// The statement that checks `check` (names as generated): where the parent fills its box, a
// scan of the child that counts its rows outside the box, with the names the tables are loaded
// under that `in_sql` gives; else `row_by_row`, the key script's check.
std::string box_check_sql(const parsed_check& check,
                          const std::optional<std::vector<std::pair<long long, long long>>>& box,
                          const std::string& row_by_row,
                          const std::function<std::string(const std::string&)>& in_sql);

}  // namespace tpccgen
