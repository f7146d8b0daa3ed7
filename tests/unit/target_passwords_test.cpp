// Where a --load target holds its password, found from the text alone: what is shown leaves it
// out with what introduces it, and the process's arguments keep the text around it. The cases
// are the forms a user writes, including those a database library cannot read.
#include "databases/target_passwords.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct target_case {
  const char* target;
  const char* shown;  // without_passwords
  const char* wiped;  // wipe_passwords
};

// Names the case by its target in failure messages.
void PrintTo(const target_case& test_case, std::ostream* out) { *out << test_case.target; }

class target_passwords : public ::testing::TestWithParam<target_case> {};

TEST_P(target_passwords, are_left_out_and_wiped) {
  const target_case& param = GetParam();
  EXPECT_EQ(tpccgen::without_passwords(param.target), param.shown);
  std::string wiped = param.target;
  tpccgen::wipe_passwords(wiped.data());
  EXPECT_EQ(wiped, param.wiped);
}

INSTANTIATE_TEST_SUITE_P(
    forms, target_passwords,
    ::testing::Values(
        target_case{"postgresql://bench@db1/tpcc", "postgresql://bench@db1/tpcc",
                    "postgresql://bench@db1/tpcc"},
        target_case{"mysql://root@localhost:3306/tpcc", "mysql://root@localhost:3306/tpcc",
                    "mysql://root@localhost:3306/tpcc"},
        // A password holding ':', '/', '@' and a bad escape runs to the last '@'.
        target_case{"postgresql://u:S:e/c@r%zz@/db?host=/s", "postgresql://u@/db?host=/s",
                    "postgresql://u:xxxxxxxxxx@/db?host=/s"},
        target_case{"mysql://u:pw@h/db?socket=/a@b", "mysql://u@b",
                    "mysql://u:xxxxxxxxxxxxxxxxx@b"},
        target_case{"postgresql:///db?password=pw&user=u", "postgresql:///db?user=u",
                    "postgresql:///db?password=xx&user=u"},
        target_case{"postgresql:///db?user=u&password=pw", "postgresql:///db?user=u",
                    "postgresql:///db?user=u&password=xx"},
        target_case{"host=db1 password=pw dbname=tpcc", "host=db1 dbname=tpcc",
                    "host=db1 password=xx dbname=tpcc"},
        target_case{"host=db1 password = 'p w\\'s' dbname=tpcc", "host=db1 dbname=tpcc",
                    "host=db1 password = xxxxxxxx dbname=tpcc"},
        // A quote left open runs to the end.
        target_case{"host=db1 password='p w", "host=db1 ", "host=db1 password=xxxx"},
        target_case{"dbname=tpcc", "dbname=tpcc", "dbname=tpcc"},
        // An '@' in a query parameter's password is not the end of a user name.
        target_case{"postgresql://u@h/db?password=p@w", "postgresql://u@h/db",
                    "postgresql://u@h/db?password=xxx"},
        target_case{"postgresql://u@h:5432/db?password=p@w&sslmode=require",
                    "postgresql://u@h:5432/db?sslmode=require",
                    "postgresql://u@h:5432/db?password=xxx&sslmode=require"},
        target_case{"postgres://u:a@h/db?user=v&password=b", "postgres://u@h/db?user=v",
                    "postgres://u:x@h/db?user=v&password=x"},
        target_case{"mysql://u:p?w@h/db", "mysql://u@h/db", "mysql://u:xxx@h/db"},
        target_case{"password=a host=h password=b", "host=h ", "password=x host=h password=x"}),
    [](const auto& test) { return "target_" + std::to_string(test.index); });

TEST(quoted_values, are_not_shown_and_a_quote_left_open_hides_the_rest) {
  EXPECT_EQ(tpccgen::without_quoted_values(R"(invalid integer value "pw" for option "port")"),
            "invalid integer value (not shown) for option (not shown)");
  EXPECT_EQ(tpccgen::without_quoted_values(R"(token: "p)"), "token: (not shown)");
  EXPECT_EQ(tpccgen::without_quoted_values("no quotes"), "no quotes");
}

}  // namespace
