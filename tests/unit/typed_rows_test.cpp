// The CSV-to-typed-values encoder of the embedded load: each field read back as the kind and
// value the database is to bind, rows of the wrong width kept as their field count, in order.
#include "load/typed_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tpccgen::typed_field;
using tpccgen::typed_row_encoder;
using tpccgen::typed_rows_reader;

// A row read back: "i:<n>", "t:<text>", "null" per field, or "bad:<fields>".
std::vector<std::string> read_back(const typed_row_encoder& encoder, const std::string& rows) {
  std::vector<char> encoded;
  const std::size_t size = encoder.encode(rows.data(), rows.size(), encoded);
  std::vector<std::string> read;
  typed_rows_reader reader(encoded.data(), size);
  while (!reader.done()) {
    if (const std::uint32_t fields = reader.begin_row(); fields != 0) {
      read.push_back("bad:" + std::to_string(fields));
      continue;
    }
    std::string row;
    for (std::size_t column = 0; column < encoder.columns(); ++column) {
      const typed_field field = reader.next_field();
      if (!row.empty()) row += ' ';
      switch (field.type) {
        case typed_field::kind::null:
          row += "null";
          break;
        case typed_field::kind::integer:
          row += "i:" + std::to_string(field.integer);
          break;
        case typed_field::kind::text:
          row += "t:" + std::string(field.text);
          break;
      }
    }
    read.push_back(row);
  }
  return read;
}

struct encoding_case {
  std::string rows;
  std::vector<std::string> read;
};

TEST(typed_rows, each_field_comes_back_as_the_kind_its_column_and_text_make_it) {
  // Columns: a whole number, a text, a whole number.
  const typed_row_encoder encoder({true, false, true}, ',');
  const std::vector<encoding_case> cases = {
      {"1,abc,3\n", {"i:1 t:abc i:3"}},
      // An empty field is a NULL in any column; a text column keeps digits as text.
      {",,\n", {"null null null"}},
      {"7,42,-9223372036854775808\n", {"i:7 t:42 i:-9223372036854775808"}},
      // What is no whole number stays text, for the STRICT table to refuse by its column.
      {"1.5,x,9223372036854775808\n", {"t:1.5 t:x t:9223372036854775808"}},
      {"12a,x, 3\n", {"t:12a t:x t: 3"}},
      // Rows of the wrong width are their field count, and the rows around them stay whole.
      {"1,a\n2,b,3\n4,c,5,6\n\n", {"bad:2", "i:2 t:b i:3", "bad:4", "bad:1"}},
      // The last row needs no line feed; no rows make nothing.
      {"8,h,9", {"i:8 t:h i:9"}},
      {"", {}},
  };
  for (const encoding_case& given : cases) {
    EXPECT_EQ(read_back(encoder, given.rows), given.read) << given.rows;
  }
}

TEST(typed_rows, the_separator_is_the_row_formats_and_a_long_block_grows_the_output) {
  const typed_row_encoder tabs({true, false}, '\t');
  EXPECT_EQ(read_back(tabs, "1\ta,b\n"), std::vector<std::string>{"i:1 t:a,b"});

  std::string rows;
  std::vector<std::string> expected;
  for (int row = 0; row < 5000; ++row) {
    rows += std::to_string(row) + "\t" + std::string(static_cast<std::size_t>(row % 300 + 1), 'x') +
            "\n";
    expected.push_back("i:" + std::to_string(row) +
                       " t:" + std::string(static_cast<std::size_t>(row % 300 + 1), 'x'));
  }
  EXPECT_EQ(read_back(tabs, rows), expected);
}

}  // namespace
