// The table writer against a sink that keeps what it is handed: the header, the blocks in
// order, one commit, and parts of a table that join into the whole.
#include "table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using tpccgen::block_key;
using tpccgen::csv_cursor;

class memory_sink final : public tpccgen::table_sink {
 public:
  void write(const char* data, std::size_t size) override {
    ASSERT_FALSE(committed);
    text.append(data, size);
  }
  void commit() override {
    ASSERT_FALSE(committed);
    committed = true;
  }

  std::string text;
  bool committed = false;
};

// Two rows a block: the block's key, then a random string that tells the block's seed.
void write_test_block(const block_key& key, csv_cursor& out) {
  for (std::uint32_t row = 0; row < 2; ++row) {
    out.integer(key.warehouse);
    out.integer(key.index);
    out.draw_text(8);
    out.end_row();
  }
}

constexpr tpccgen::table_layout test_table(bool per_warehouse) {
  return {
      .id = 99,
      .file_name = "test.csv",
      .header = "warehouse,block,text",
      .per_warehouse = per_warehouse,
      .blocks = 3,
      .typical_block_rows = 2,
      .max_block_rows = 2,
      .max_row_bytes = tpccgen::row_bytes_bound(3, 8),
      .write_block = write_test_block,
  };
}

std::string write_part(const tpccgen::table_layout& table, int first, int last,
                       tpccgen::header_line header) {
  tpccgen::run_settings run;
  run.seed = 7;
  memory_sink sink;
  tpccgen::write_table_part(run, table, {first, last}, header, sink);
  EXPECT_TRUE(sink.committed);
  return sink.text;
}

TEST(table_writer, parts_of_a_table_join_into_the_whole) {
  const auto table = test_table(true);
  const std::string whole = write_part(table, 1, 4, tpccgen::header_line::write);
  EXPECT_EQ(whole.rfind("warehouse,block,text\n1,0,", 0), 0U) << whole;
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1 + 4 * 3 * 2);
  EXPECT_EQ(write_part(table, 1, 2, tpccgen::header_line::write) +
                write_part(table, 3, 3, tpccgen::header_line::omit) +
                write_part(table, 4, 4, tpccgen::header_line::omit),
            whole);
}

TEST(table_writer, a_table_without_warehouses_is_written_whole_for_any_range) {
  const auto table = test_table(false);
  const std::string whole = write_part(table, 1, 1, tpccgen::header_line::omit);
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3 * 2);
  EXPECT_EQ(whole.rfind("0,0,", 0), 0U) << whole;
  EXPECT_EQ(write_part(table, 5, 9, tpccgen::header_line::omit), whole);
}

}  // namespace
