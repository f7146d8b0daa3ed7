// Every reader of the generator's rows takes the run's row format: rows with a tab for the
// separator go through --verify's split, PostgreSQL's binary rows and MySQL's LOAD DATA as rows
// with a comma do, and a comma in them is a field's own byte. The writer and the embedded
// load's typed rows are tested with a tab as well (table_writer_test, typed_rows_test).
#include "output/row_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "databases/mysql/load_data.h"
#include "databases/postgresql/binary_rows.h"
#include "tables/registry.h"
#include "verify/row_difference.h"

namespace tpccgen {
namespace {

constexpr row_format k_tabs{'\t', ".tsv"};

TEST(row_format, another_separator_reaches_every_reader_of_rows) {
  const table_entry& new_orders = *find_table("new_orders");
  EXPECT_EQ(k_tabs.header_line(new_orders), "no_o_id\tno_d_id\tno_w_id\n");
  EXPECT_EQ(k_tabs.file_name(new_orders), "new_orders.tsv");

  EXPECT_EQ(split_row("1\ta,b\t", k_tabs), (row_fields{"1", "a,b", ""}));
  EXPECT_EQ(split_row("1\ta,b\t", k_csv_format), (row_fields{"1\ta", "b\t"}));

  const std::vector<pg_column> columns = {{"i_id", pg_binary_type::int4},
                                          {"i_name", pg_binary_type::text}};
  const pg_binary_rows tabbed(columns, k_tabs);
  EXPECT_NO_THROW(tabbed.check_header("i_id\ti_name\n"));
  EXPECT_THROW(tabbed.check_header("i_id,i_name\n"), std::invalid_argument);
  // The same values from commas, a ';' in place of the text's comma, which the binary form
  // keeps as it is.
  std::vector<char> from_tabs;
  std::vector<char> from_commas;
  const std::size_t size = tabbed.convert("7\tx,y\n8\t\n", from_tabs);
  ASSERT_EQ(pg_binary_rows(columns, k_csv_format).convert("7,x;y\n8,\n", from_commas), size);
  std::replace(from_commas.begin(), from_commas.begin() + static_cast<std::ptrdiff_t>(size), ';',
               ',');
  EXPECT_TRUE(std::equal(from_tabs.begin(), from_tabs.begin() + static_cast<std::ptrdiff_t>(size),
                         from_commas.begin()));
  EXPECT_THROW(tabbed.convert("7,x\n", from_tabs), std::invalid_argument);  // one field

  const std::string statement = load_data_statement(
      "item", "`item`", {{"i_id", "NO"}, {"i_name", "YES"}}, k_tabs,
      [](const std::string& text) { return "'" + text + "'"; });
  EXPECT_NE(statement.find(" FIELDS TERMINATED BY '\t' "), std::string::npos) << statement;
  EXPECT_NE(statement.find("(i_id, @i_name) SET i_name = NULLIF(@i_name, '')"),
            std::string::npos)
      << statement;
}

}  // namespace
}  // namespace tpccgen
