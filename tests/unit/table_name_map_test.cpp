// The names a load gives the tables: what --table-name accepts and refuses, and how the load's
// own SQL takes the new names (quoted, keys and indexes following, nothing else touched).
#include "load/table_name_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tpccgen {
namespace {

table_name_map renamed(const std::vector<std::string>& assignments) {
  table_name_map names;
  for (const std::string& assignment : assignments) names.rename(assignment);
  return names;
}

TEST(table_name_map, refuses_an_unknown_table_a_taken_name_and_a_name_of_another_form) {
  struct bad_case {
    std::vector<std::string> assignments;
    std::string reason;
  };
  const std::vector<bad_case> cases = {
      {{"order=x"}, "no table 'order'"},
      {{"orders"}, "expected TABLE=NAME"},
      {{"=x"}, "no table ''"},
      {{"orders=oorder", "orders=o2"}, "orders is renamed twice"},
      {{"orders=history"}, "'history' is the name of the history table already"},
      {{"orders=HISTORY"}, "'HISTORY' is the name of the history table already"},
      {{"orders=x", "history=X"}, "'X' is the name of the orders table already"},
      {{"orders="}, "letters, digits and '_'"},
      {{"orders=1st"}, "letters, digits and '_'"},
      {{"orders=a\"b"}, "letters, digits and '_'"},
      {{"orders=a`b"}, "letters, digits and '_'"},
      {{"orders=x; DROP TABLE y"}, "letters, digits and '_'"},
      {{"orders=" + std::string(k_max_table_name + 1, 'o')}, "at most 40 characters"},
      {{"orders=tpccgen_load_record"}, "the load's own"},
  };
  for (const bad_case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.assignments));
    try {
      renamed(test.assignments);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(test.reason), std::string::npos) << error.what();
    }
  }
  // A table's own name back, and a name another table gave up, are no one's else.
  const table_name_map names = renamed({"orders=orders", "new_orders=new_order", "history=new_orders"});
  EXPECT_EQ(names.of("new_orders"), "new_order");
  EXPECT_EQ(names.of("history"), "new_orders");
  EXPECT_EQ(names.of("orders"), "orders");
  EXPECT_EQ(names.as_options(), " --table-name history=new_orders --table-name new_orders=new_order");
}

TEST(table_name_map, renames_the_tables_and_their_keys_in_sql_and_nothing_else) {
  const table_name_map names = renamed({"orders=oorder", "new_orders=new_order"});
  struct sql_case {
    std::string statement;
    char quote;
    std::string rewritten;
  };
  const std::vector<sql_case> cases = {
      {"ALTER TABLE orders ADD CONSTRAINT orders_pkey PRIMARY KEY (o_w_id, o_d_id, o_id)", '"',
       R"(ALTER TABLE "oorder" ADD CONSTRAINT "oorder_pkey" PRIMARY KEY (o_w_id, o_d_id, o_id))"},
      {"ALTER TABLE new_orders ADD CONSTRAINT new_orders_orders_fkey FOREIGN KEY (no_w_id) "
       "REFERENCES orders (o_w_id)",
       '`',
       "ALTER TABLE `new_order` ADD CONSTRAINT `new_order_orders_fkey` FOREIGN KEY (no_w_id) "
       "REFERENCES `oorder` (o_w_id)"},
      // A key of another table keeps its name; order_line is not orders.
      {"ALTER TABLE order_line ADD CONSTRAINT order_line_orders_fkey REFERENCES orders(o_id)", '"',
       R"(ALTER TABLE order_line ADD CONSTRAINT order_line_orders_fkey REFERENCES "oorder"(o_id))"},
      // Strings and quoted names stay; a longer word that only starts with the name stays.
      {"SELECT 'orders', \"orders\", `orders`, ordersx FROM orders", '"',
       "SELECT 'orders', \"orders\", `orders`, ordersx FROM \"oorder\""},
      {"SELECT 'it''s orders' FROM orders", '"', "SELECT 'it''s orders' FROM \"oorder\""},
      {"CREATE INDEX orders_by_customer ON orders (o_w_id)", '\0',
       "CREATE INDEX oorder_by_customer ON oorder (o_w_id)"},
  };
  for (const sql_case& test : cases) {
    EXPECT_EQ(names.in_sql(test.statement, test.quote), test.rewritten);
  }
  EXPECT_EQ(names.identifier("orders", '`'), "`oorder`");
  EXPECT_EQ(names.identifier("stock", '`'), "stock");
  EXPECT_EQ(table_name_map().in_sql("ALTER TABLE orders ADD x", '"'), "ALTER TABLE orders ADD x");
}

}  // namespace
}  // namespace tpccgen
