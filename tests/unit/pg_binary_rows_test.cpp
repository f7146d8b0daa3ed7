// The CSV-to-binary-COPY converter of the PostgreSQL load: each type's value as the server's
// binary input takes it (checked byte for byte against values worked out by hand), NULLs, the
// rows' field counts, and the header check. That the server reads them as it reads the CSV is
// what the database tests compare.
#include "databases/postgresql/binary_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tpccgen::pg_binary_rows;
using tpccgen::pg_binary_type;
using tpccgen::pg_column;

std::string hex(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    text += digits;
  }
  return text;
}

std::string converted(const std::vector<pg_column>& columns, const std::string& csv) {
  std::vector<char> out;
  const std::size_t size = pg_binary_rows(columns, tpccgen::k_csv_format).convert(csv, out);
  return hex(std::string(out.data(), size));
}

struct value_case {
  pg_binary_type type;
  const char* field;
  const char* bytes;  // the field's length word and value, in hex
};

TEST(pg_binary_rows, each_value_takes_the_servers_binary_form) {
  const value_case cases[] = {
      {pg_binary_type::int4, "42", "000000040000002a"},
      {pg_binary_type::int4, "-1", "00000004ffffffff"},
      {pg_binary_type::float8, "1.5", "000000083ff8000000000000"},
      {pg_binary_type::float8, "0.1", "000000083fb999999999999a"},
      // numeric: groups, weight, sign, display scale, then the base-10000 digits.
      {pg_binary_type::numeric, "0.0577", "0000000a0001ffff000000040241"},
      {pg_binary_type::numeric, "50000.00", "0000000e0003000100000002000500000000"},
      {pg_binary_type::numeric, "-10.00", "0000000c0002000040000002000a0000"},
      {pg_binary_type::numeric, "0.00", "0000000a0001ffff000000020000"},
      {pg_binary_type::numeric, "12345", "0000000c000200010000000000010929"},
      {pg_binary_type::numeric, "0.00001", "0000000c0002ffff00000005000003e8"},
      {pg_binary_type::timestamp, "2000-01-01 00:00:00", "000000080000000000000000"},
      {pg_binary_type::timestamp, "2000-03-01 00:00:01", "00000008000004b6fe89c240"},
      {pg_binary_type::timestamp, "1999-12-31 23:59:59", "00000008fffffffffff0bdc0"},
      {pg_binary_type::text, "ab", "000000026162"},
      // An empty field is a NULL, whatever the type.
      {pg_binary_type::int4, "", "ffffffff"},
      {pg_binary_type::text, "", "ffffffff"},
  };
  for (const value_case& c : cases) {
    EXPECT_EQ(converted({{"c", c.type}}, std::string(c.field) + "\n"),
              std::string("0001") + c.bytes)
        << c.field;
  }
}

TEST(pg_binary_rows, rows_follow_one_another_with_their_field_counts) {
  EXPECT_EQ(converted({{"a", pg_binary_type::int4}, {"b", pg_binary_type::text}}, "1,ab\n2,\n"),
            "0002"
            "0000000400000001"
            "000000026162"
            "0002"
            "0000000400000002"
            "ffffffff");
  EXPECT_EQ(converted({{"a", pg_binary_type::int4}}, ""), "");
}

TEST(pg_binary_rows, a_row_or_value_it_cannot_read_is_refused) {
  const std::vector<pg_column> two = {{"a", pg_binary_type::int4}, {"b", pg_binary_type::text}};
  const struct {
    std::vector<pg_column> columns;
    const char* csv;
    const char* message;
  } cases[] = {
      {two, "1\n", "missing data for column \"b\""},
      {two, "1,a,b\n", "extra data after last expected column"},
      {two, "1,a,\n", "extra data after last expected column"},
      {two, "1,a", "a row without its line feed"},
      {two, "1x,a\n", "\"1x\" is not a value of type integer"},
      {two, "99999999999,a\n", "\"99999999999\" is not a value of type integer"},
      {{{"f", pg_binary_type::float8}},
       "1.5.\n",
       "\"1.5.\" is not a value of type double precision"},
      {{{"n", pg_binary_type::numeric}}, "1.2.3\n", "\"1.2.3\" is not a value of type numeric"},
      {{{"n", pg_binary_type::numeric}}, "-\n", "\"-\" is not a value of type numeric"},
      {{{"n", pg_binary_type::numeric}}, "5.\n", "\"5.\" is not a value of type numeric"},
      {{{"t", pg_binary_type::timestamp}},
       "2027-02-29 00:00:00\n",
       "\"2027-02-29 00:00:00\" is not a value of type timestamp"},
      {{{"t", pg_binary_type::timestamp}},
       "2027-02-04T06:57:54\n",
       "\"2027-02-04T06:57:54\" is not a value of type timestamp"},
  };
  for (const auto& c : cases) {
    std::vector<char> out;
    try {
      pg_binary_rows(c.columns, tpccgen::k_csv_format).convert(c.csv, out);
      ADD_FAILURE() << c.csv << ": converted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message) << c.csv;
    }
  }
}

TEST(pg_binary_rows, the_header_must_name_the_columns_in_order) {
  const pg_binary_rows rows({{"i_id", pg_binary_type::int4}, {"i_name", pg_binary_type::text}},
                           tpccgen::k_csv_format);
  EXPECT_NO_THROW(rows.check_header("i_id,i_name\n"));
  const struct {
    const char* header;
    const char* message;
  } cases[] = {
      {"i_name,i_id\n",
       "column name mismatch in header line field 1: got \"i_name\", expected \"i_id\""},
      {"i_id\n", "column name mismatch in header line field 2: got \"\", expected \"i_name\""},
      {"i_id,i_name,i_data\n", "extra data after last expected column"},
  };
  for (const auto& c : cases) {
    try {
      rows.check_header(c.header);
      ADD_FAILURE() << c.header << ": accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message) << c.header;
    }
  }
}

TEST(pg_binary_rows, the_load_tables_types_are_taken_and_others_are_not) {
  EXPECT_EQ(tpccgen::pg_binary_type_of(23), pg_binary_type::int4);
  EXPECT_EQ(tpccgen::pg_binary_type_of(701), pg_binary_type::float8);
  EXPECT_EQ(tpccgen::pg_binary_type_of(1700), pg_binary_type::numeric);
  EXPECT_EQ(tpccgen::pg_binary_type_of(1042), pg_binary_type::text);
  EXPECT_EQ(tpccgen::pg_binary_type_of(1043), pg_binary_type::text);
  EXPECT_EQ(tpccgen::pg_binary_type_of(1114), pg_binary_type::timestamp);
  EXPECT_EQ(tpccgen::pg_binary_type_of(1184), std::nullopt);  // timestamp with time zone
  EXPECT_EQ(tpccgen::pg_binary_type_of(20), std::nullopt);    // bigint
}

}  // namespace
