// The table writer against a sink that keeps what it is handed: the header on its own, the
// blocks in order through the sink's encoders, one commit, and parts of a table that join into
// the whole; the rows in the run's row format.
#include "writer/table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tpccgen::block_key;
using tpccgen::row_cursor;

class memory_sink final : public tpccgen::table_sink {
 public:
  void write_header(std::string_view header) override {
    ASSERT_FALSE(header_written);
    ASSERT_TRUE(text.empty());
    header_written = true;
    text = header;
  }
  void write(const char* data, std::size_t size) override {
    ASSERT_TRUE(header_written);
    ASSERT_FALSE(committed);
    text.append(data, size);
    ++blocks;
  }
  void commit() override {
    ASSERT_FALSE(committed);
    committed = true;
  }

  std::string text;
  bool header_written = false;
  int blocks = 0;
  bool committed = false;
};

// An encoder that wraps what it is given in `open` and `close`, so that the order in which a
// chain ran its encoders shows in the bytes.
class wrapping_encoder final : public tpccgen::block_encoder {
 public:
  wrapping_encoder(char open, char close) : open_(open), close_(close) {}
  std::size_t encode(const char* data, std::size_t size, std::vector<char>& out) const override {
    out.resize(size + 2);
    out[0] = open_;
    std::copy(data, data + size, out.begin() + 1);
    out[size + 1] = close_;
    return size + 2;
  }

 private:
  char open_;
  char close_;
};

// Two rows a block: the block's key, then a random string that tells the block's seed.
void write_test_block(const block_key& key, row_cursor& out) {
  for (std::uint32_t row = 0; row < 2; ++row) {
    out.integer(key.warehouse);
    out.integer(key.index);
    out.draw_text(8);
    out.end_row();
  }
}

constexpr tpccgen::column k_test_columns[] = {tpccgen::integer_column("warehouse"),
                                              tpccgen::integer_column("block"),
                                              tpccgen::text_column("text", 8)};

constexpr tpccgen::table_entry test_table(bool per_warehouse) {
  return {"test", 99, per_warehouse, k_test_columns, nullptr, false};
}

constexpr tpccgen::block_layout k_test_layout{
    .blocks = 3,
    .typical_block_rows = 2,
    .max_block_rows = 2,
    .coins_per_warehouse = 0,
    .write_block = write_test_block,
};

std::string write_part(const tpccgen::table_entry& table, int first, int last,
                       tpccgen::part_header header, memory_sink&& sink = memory_sink(),
                       const tpccgen::row_format& format = tpccgen::k_csv_format) {
  tpccgen::run_settings run;
  run.seed = 7;
  run.format = &format;
  tpccgen::write_table_part(run, table, k_test_layout, {first, last}, header, sink);
  EXPECT_TRUE(sink.committed);
  return sink.text;
}

TEST(table_writer, parts_of_a_table_join_into_the_whole) {
  const auto table = test_table(true);
  const std::string whole = write_part(table, 1, 4, tpccgen::part_header::write);
  EXPECT_EQ(whole.rfind("warehouse,block,text\n1,0,", 0), 0U) << whole;
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1 + 4 * 3 * 2);
  EXPECT_EQ(write_part(table, 1, 2, tpccgen::part_header::write) +
                write_part(table, 3, 3, tpccgen::part_header::omit) +
                write_part(table, 4, 4, tpccgen::part_header::omit),
            whole);
}

TEST(table_writer, the_header_and_each_block_go_through_the_encoders_in_their_order) {
  const auto table = test_table(true);
  memory_sink sink;
  sink.encoders().add(std::make_unique<wrapping_encoder>('(', ')'));
  sink.encoders().add(std::make_unique<wrapping_encoder>('[', ']'));
  const std::string encoded = write_part(table, 1, 1, tpccgen::part_header::write, std::move(sink));
  // The header, then three blocks of two rows, each first in (), then in [].
  std::vector<std::string> lines;
  const std::string plain = write_part(table, 1, 1, tpccgen::part_header::write);
  for (std::size_t at = 0; at < plain.size(); at = plain.find('\n', at) + 1) {
    lines.push_back(plain.substr(at, plain.find('\n', at) + 1 - at));
  }
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(encoded, "[(" + lines[0] + ")][(" + lines[1] + lines[2] + ")][(" + lines[3] + lines[4] +
                         ")][(" + lines[5] + lines[6] + ")]");

  // An omitted header stays empty: no encoder makes a frame of nothing.
  memory_sink headless;
  headless.encoders().add(std::make_unique<wrapping_encoder>('(', ')'));
  EXPECT_EQ(write_part(table, 1, 1, tpccgen::part_header::omit, std::move(headless)).front(), '(');
}

TEST(table_writer, the_rows_and_the_header_are_in_the_run_s_row_format) {
  constexpr tpccgen::row_format k_tabs{'\t', ".tsv"};
  const auto table = test_table(true);
  const std::string tabbed =
      write_part(table, 1, 2, tpccgen::part_header::write, memory_sink(), k_tabs);
  std::string commas = write_part(table, 1, 2, tpccgen::part_header::write);
  std::replace(commas.begin(), commas.end(), ',', '\t');
  EXPECT_EQ(tabbed, commas);
  EXPECT_EQ(tabbed.rfind("warehouse\tblock\ttext\n1\t0\t", 0), 0U) << tabbed;
  EXPECT_EQ(k_tabs.file_name(table), "test.tsv");
}

TEST(table_writer, a_table_without_warehouses_is_written_whole_for_any_range) {
  const auto table = test_table(false);
  const std::string whole = write_part(table, 1, 1, tpccgen::part_header::omit);
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3 * 2);
  EXPECT_EQ(whole.rfind("0,0,", 0), 0U) << whole;
  EXPECT_EQ(write_part(table, 5, 9, tpccgen::part_header::omit), whole);
}

// Debug and sanitizer builds stop a writer that strays from its columns before it can run
// past the block's buffer.
void write_long_field(const block_key&, row_cursor& out) {
  out.integer(1);
  out.integer(2);
  out.draw_text(9);
  out.end_row();
}
void write_extra_field(const block_key&, row_cursor& out) {
  out.integer(1);
  out.integer(2);
  out.draw_text(8);
  out.integer(3);
  out.end_row();
}
void write_short_row(const block_key&, row_cursor& out) {
  out.integer(1);
  out.integer(2);
  out.end_row();
}
void write_extra_row(const block_key&, row_cursor& out) {
  for (int row = 0; row < 10; ++row) {
    out.integer(1);
    out.integer(2);
    out.draw_text(8);
    out.end_row();
  }
}

struct stray_case {
  void (*write_block)(const block_key&, row_cursor&);
  const char* message;
};

TEST(table_writer, a_writer_that_strays_from_its_columns_is_stopped_in_checked_builds) {
  if (!TPCCGEN_CHECKED_CURSOR)
    GTEST_SKIP() << "the cursor is checked in debug and sanitizer builds";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const stray_case cases[] = {
      {write_long_field, "table test, column 3 \\(text\\): field longer than its column allows"},
      {write_extra_field, "column 4 \\(\\(none\\)\\): more fields than columns"},
      {write_short_row, "column 3 \\(text\\): row ended early"},
      {write_extra_row, "no room left in the block"},
  };
  const auto table = test_table(true);
  for (const stray_case& stray : cases) {
    SCOPED_TRACE(stray.message);
    tpccgen::block_layout layout = k_test_layout;
    layout.write_block = stray.write_block;
    EXPECT_DEATH(
        {
          tpccgen::run_settings run;
          memory_sink sink;
          tpccgen::write_table_part(run, table, layout, {1, 1}, tpccgen::part_header::omit, sink);
        },
        stray.message);
  }
}

}  // namespace
