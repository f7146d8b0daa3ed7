// The rules by which --verify compares a database's value with the generated one: a rendering
// of the same value is no difference, a changed (rounded, cut, padded) value is.
#include "verify/typed_values.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using tpccgen::k_null_field;
using tpccgen::same_value;
using tpccgen::value_kind;

struct comparison {
  value_kind kind;
  std::string_view found;
  std::string_view generated;
  bool same;
};

TEST(typed_values, a_rendering_is_no_difference_and_a_changed_value_is) {
  const std::vector<comparison> cases = {
      {value_kind::integer, "57", "57", true},
      {value_kind::integer, "+57", "57", true},
      {value_kind::integer, "57", "56", false},
      {value_kind::integer, "57.0", "57", false},
      {value_kind::integer, "", "0", false},
      // Reals: the same double in any form, and a double SQLite's parser landed next to the
      // nearest one; a value rounded to fewer digits is another.
      {value_kind::real, "0.000075", "7.5e-05", true},
      {value_kind::real, "1e+06", "1000000", true},
      {value_kind::real, "0.075337199999999993", "0.0753372", true},
      {value_kind::real, "1776.5", "1776.49", false},
      {value_kind::real, "5000", "4999.99", false},
      {value_kind::real, "nan", "0", false},
      // Exact decimals: trailing and leading zeros are forms; a digit less is a change.
      {value_kind::decimal, "300000", "300000.00", true},
      {value_kind::decimal, "0.1234", ".1234", true},
      {value_kind::decimal, "-0.00", "0.00", true},
      {value_kind::decimal, "0.123", "0.1234", false},
      {value_kind::decimal, "-1.5", "1.5", false},
      {value_kind::decimal, "1e3", "1000", false},
      // Dates, to the second.
      {value_kind::date, "2027-01-01 00:00:00.000", "2027-01-01 00:00:00", true},
      {value_kind::date, "2027-01-01T00:00:00", "2027-01-01 00:00:00", true},
      {value_kind::date, "2027-01-01 00:00:01", "2027-01-01 00:00:00", false},
      {value_kind::date, "2027-01-01 00:00:00.5", "2027-01-01 00:00:00", false},
      {value_kind::date, "2027-01-01", "2027-01-01 00:00:00", false},
      // Text: CHAR(n)'s padding is a form; any other byte is a change.
      {value_kind::padded_text, "abc   ", "abc", true},
      {value_kind::padded_text, "abc", "abc ", false},
      {value_kind::text, "abc ", "abc", false},
      {value_kind::text, "ABC", "abc", false},
      // A NULL is an empty generated field only.
      {value_kind::text, k_null_field, "", true},
      {value_kind::integer, k_null_field, "0", false},
      {value_kind::text, k_null_field, "NULL", false},
  };
  for (const comparison& test : cases) {
    SCOPED_TRACE(std::string(test.found) + " against " + std::string(test.generated));
    EXPECT_EQ(same_value(test.kind, test.found, test.generated), test.same);
  }
}

}  // namespace
