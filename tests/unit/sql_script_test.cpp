// The splitting of our own SQL scripts into statements, which the load runs one by one on
// several sessions and plans its keys from: comments and blanks dropped, a statement running
// over lines kept whole, and every built-in script holding what the splitting relies on.
#include "load/sql_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "load/schema_sql.h"

namespace tpccgen {
namespace {

TEST(sql_statements, drop_comments_and_blanks_and_keep_a_statement_whole) {
  const struct {
    const char* script;
    std::vector<std::string> statements;
  } cases[] = {
      {"", {}},
      {"-- only a comment;\n\n   \n", {}},
      {"SELECT 1;", {"SELECT 1"}},
      {"  SELECT 1 ;  -- the first\nSELECT 2;\n", {"SELECT 1", "SELECT 2"}},
      // A ';' in a comment ends nothing; the lines of a statement keep their breaks.
      {"ALTER TABLE t -- a note;\n  ADD x;\n", {"ALTER TABLE t \n  ADD x"}},
      {"CREATE TABLE t (\n  a int,\n\n  -- b int,\n  c int\n);\n",
       {"CREATE TABLE t (\n  a int,\n  c int\n)"}},
      // The last statement needs no ';'.
      {"SELECT 1;\nSELECT 2\n", {"SELECT 1", "SELECT 2"}},
      {"SELECT 1;\r\nSELECT 2;\r\n", {"SELECT 1", "SELECT 2"}},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(sql_statements(test_case.script), test_case.statements) << test_case.script;
  }
}

TEST(sql_statements, of_every_built_in_script_are_one_statement_each) {
  // A ';' left inside a statement would be two statements on one line, or a missing ';' two
  // statements run together: the load would run them as one and plan its keys wrong.
  const std::string_view verbs[] = {"CREATE ", "ALTER ", "SELECT ", "SET ",
                                    "ANALYZE ", "INSERT ", "DROP ", "WITH "};
  for (const schema_file& script : schema_files()) {
    const std::vector<std::string> statements = sql_statements(script.text);
    EXPECT_FALSE(statements.empty()) << script.path;
    for (const std::string& statement : statements) {
      SCOPED_TRACE(testing::Message() << script.path << ": " << statement);
      EXPECT_EQ(statement.find(';'), std::string::npos);
      EXPECT_EQ(statement.find("--"), std::string::npos);
      bool known = false;
      for (const std::string_view verb : verbs) known = known || statement.starts_with(verb);
      EXPECT_TRUE(known);
      const std::size_t second_verb = std::min(statement.find("\nALTER TABLE"),
                                               statement.find("\nCREATE "));
      EXPECT_EQ(second_verb, std::string::npos) << "two statements run together";
    }
  }
}

TEST(word_after, is_the_name_that_follows_the_keyword) {
  const struct {
    const char* statement;
    const char* keyword;
    const char* word;
  } cases[] = {
      {"ALTER TABLE stock ADD CONSTRAINT stock_pkey PRIMARY KEY", "CONSTRAINT", "stock_pkey"},
      {"ALTER TABLE  stock\n  ADD x", "ALTER TABLE", "stock"},
      {"CREATE INDEX customer_name ON customer(c_w_id)", " ON ", "customer"},
      {"CREATE TABLE item(", "CREATE TABLE", "item"},
      {"FOREIGN KEY (d_w_id) REFERENCES warehouse (w_id)", "(", "d_w_id)"},
      {"ALTER TABLE stock", "CONSTRAINT", ""},
      {"ALTER TABLE", "ALTER TABLE", ""},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(word_after(test_case.statement, test_case.keyword), test_case.word)
        << test_case.statement;
  }
}

TEST(without_foreign_keys, leaves_out_each_foreign_key_item_with_its_comma) {
  const struct {
    const char* create_table;
    const char* kept;
  } cases[] = {
      {"CREATE TABLE d (a int, b numeric(4, 2), FOREIGN KEY (a) REFERENCES w (a))",
       "CREATE TABLE d (a int, b numeric(4, 2))"},
      {"CREATE TABLE d (FOREIGN KEY (a) REFERENCES w (a), a int,\n"
       "  CONSTRAINT f FOREIGN KEY (b, c) REFERENCES x (b, c), PRIMARY KEY (a))",
       "CREATE TABLE d ( a int, PRIMARY KEY (a))"},
      {"CREATE TABLE d (a int)", "CREATE TABLE d (a int)"},
      {"CREATE TABLE d", "CREATE TABLE d"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(without_foreign_keys(test_case.create_table), test_case.kept)
        << test_case.create_table;
  }
}

}  // namespace
}  // namespace tpccgen
