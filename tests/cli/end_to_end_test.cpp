// Whole runs of the program, checked file by file: header, row count, key order, fields per
// row, the form and range of every column, the credit sequence, the console lines, and what
// happens to files already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace {

using cli_test::temp_dir;
namespace fs = cli_test::fs;

// --now for every run here, and the seconds since the epoch it stands for under TZ=UTC. The
// year after it holds 29 February 2024.
constexpr const char* k_now = "2023-06-15 12:34:56";
constexpr std::time_t k_now_epoch = 1686832496;
constexpr std::time_t k_date_span = 365 * 24 * 3600;
constexpr const char* k_seed = "20240229";

enum class kind { key, integer, real, text, date, credit, one };

struct column {
  const char* name;
  kind type;
  double low = 0;  // integer: [low, high]; real: [low, high); text: the length
  double high = 0;
};

struct table_rule {
  std::string name;
  std::vector<column> columns;
};

column key(const char* name) { return {name, kind::key}; }
column integer(const char* name, double low, double high) {
  return {name, kind::integer, low, high};
}
column real(const char* name, double low, double high) { return {name, kind::real, low, high}; }
column text(const char* name, double length) { return {name, kind::text, length}; }
column date(const char* name) { return {name, kind::date}; }

const table_rule k_warehouse{"warehouse",
                             {key("w_id"), text("w_name", 10), text("w_street_1", 15),
                              text("w_street_2", 15), text("w_city", 10), text("w_state", 2),
                              text("w_zip", 8), real("w_tax", 0, 1), real("w_ytd", 1000, 5000)}};

const table_rule k_district{
    "district",
    {key("d_id"), key("d_w_id"), text("d_name", 10), text("d_street_1", 15), text("d_street_2", 15),
     text("d_city", 10), text("d_state", 2), text("d_zip", 8), real("d_tax", 0, 1),
     real("d_ytd", 10000, 30000), integer("d_next_o_id", 1, 3001)}};

const table_rule k_item{"item",
                        {key("i_id"), integer("i_im_id", 1, 5000), text("i_name", 20),
                         real("i_price", 10, 1000), text("i_data", 30)}};

const table_rule k_stock{
    "stock",
    {key("s_i_id"), key("s_w_id"), integer("s_quantity", 10, 100), text("s_dist_01", 24),
     text("s_dist_02", 24), text("s_dist_03", 24), text("s_dist_04", 24), text("s_dist_05", 24),
     text("s_dist_06", 24), text("s_dist_07", 24), text("s_dist_08", 24), text("s_dist_09", 24),
     text("s_dist_10", 24), real("s_ytd", 0, 5000), integer("s_order_cnt", 0, 100),
     integer("s_remote_cnt", 0, 100), text("s_data", 50)}};

const table_rule k_customer{"customer",
                            {key("c_id"),
                             key("c_d_id"),
                             key("c_w_id"),
                             text("c_first", 10),
                             text("c_middle", 2),
                             text("c_last", 10),
                             text("c_street_1", 20),
                             text("c_street_2", 20),
                             text("c_city", 10),
                             text("c_state", 2),
                             text("c_zip", 8),
                             text("c_phone", 16),
                             date("c_since"),
                             {"c_credit", kind::credit},
                             real("c_credit_lim", 1000, 50000),
                             real("c_discount", 0, 10),
                             real("c_balance", 0, 5000),
                             real("c_ytd_payment", 0, 5000),
                             integer("c_payment_cnt", 0, 10),
                             integer("c_delivery_cnt", 0, 10),
                             text("c_data", 50)}};

const table_rule k_history{
    "history",
    {key("h_c_id"), key("h_c_d_id"), key("h_c_w_id"), key("h_d_id"), key("h_w_id"), date("h_date"),
     real("h_amount", 0, 5000), text("h_data", 50)}};

const table_rule k_orders{"orders",
                          {key("o_id"),
                           key("o_d_id"),
                           key("o_w_id"),
                           integer("o_c_id", 1, 3000),
                           date("o_entry_d"),
                           integer("o_carrier_id", 1, 10),
                           integer("o_ol_cnt", 5, 15),
                           {"o_all_local", kind::one}}};

const table_rule k_new_orders{"new_orders", {key("no_o_id"), key("no_d_id"), key("no_w_id")}};

const table_rule k_order_line{
    "order_line",
    {key("ol_o_id"), key("ol_d_id"), key("ol_w_id"), key("ol_number"),
     integer("ol_i_id", 1, 100000), key("ol_supply_w_id"), date("ol_delivery_d"),
     integer("ol_quantity", 1, 10), real("ol_amount", 0, 100), text("ol_dist_info", 24)}};

std::string format_utc(std::time_t instant) {
  std::tm fields{};
  gmtime_r(&instant, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

bool is_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads one table file row by row, checking the bytes, the header, the field count and the
// form and range of every field as it goes; the caller walks the key loops with expect_row.
// Problems are collected with their line numbers (the first few in full).
class table_check {
 public:
  table_check(std::string_view file, const table_rule& rule) : file_(file), rule_(rule) {
    stats_.resize(rule.columns.size());
    for (std::size_t i = 0; i < rule.columns.size(); ++i) {
      if (rule.columns[i].type == kind::key) key_columns_.push_back(i);
    }
    check_bytes();
    std::string header;
    for (const column& c : rule.columns) {
      if (!header.empty()) header += ',';
      header += c.name;
    }
    const std::string_view first_line = file_.substr(0, file_.find('\n'));
    if (first_line != header) problem("header is '" + std::string(first_line) + "'");
    at_ = first_line.size() + 1;
    std::srand(1);  // the credit coins follow rand() from its default seed
  }

  // Reads the next row; false at the end of the file.
  bool next() {
    if (at_ >= file_.size()) return false;
    ++line_;
    ++rows_;
    std::size_t end = file_.find('\n', at_);
    if (end == std::string_view::npos) end = file_.size();
    const std::string_view row = file_.substr(at_, end - at_);
    at_ = end + 1;
    fields_.clear();
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = row.find(',', start);
      fields_.push_back(row.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (fields_.size() != rule_.columns.size()) {
      problem("has " + std::to_string(fields_.size()) + " fields");
      fields_.resize(rule_.columns.size());
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) check_field(i);
    return true;
  }

  // Reads the next row and checks its key columns, in column order, against `keys`.
  bool expect_row(std::initializer_list<std::uint64_t> keys) {
    std::string wanted;
    for (const std::uint64_t k : keys) {
      if (!wanted.empty()) wanted += ',';
      wanted += std::to_string(k);
    }
    if (!next()) {
      problem("file ends where keys " + wanted + " were due");
      aborted_ = true;
      return false;
    }
    std::size_t i = 0;
    for (const std::uint64_t k : keys) {
      if (key(key_columns_[i++]) != k) {
        problem("keys are not " + wanted);
        aborted_ = true;
        return false;
      }
    }
    return true;
  }

  // After a walk that went through: no row is left over.
  void expect_end() {
    if (!aborted_ && next()) problem("row after the last key");
  }
  // Whether the walk stopped at a row out of key order.
  bool aborted() const { return aborted_; }
  void abort() { aborted_ = true; }

  std::uint64_t key(std::size_t i) const { return parse_unsigned(fields_[i]).value_or(~0ULL); }
  std::string_view field(std::size_t i) const { return fields_[i]; }
  std::uint64_t rows() const { return rows_; }

  void problem(const std::string& message) {
    if (++problem_count_ <= 12) {
      problems_ += rule_.name + ".csv line " + std::to_string(line_) + ": " + message + "\n";
    }
  }

  // Checks what only the whole file shows: every value of a column that its rows almost
  // surely reach, and every character of the alphabet in its strings. Returns the report.
  std::string finish() {
    for (std::size_t i = 0; i < rule_.columns.size(); ++i) {
      const column& c = rule_.columns[i];
      const column_stats& s = stats_[i];
      const std::string name = c.name;
      const auto rows = static_cast<double>(rows_);
      if (c.type == kind::integer && rows / (c.high - c.low + 1) >= 20 &&
          (s.low != c.low || s.high != c.high)) {
        problem(name + " spans " + std::to_string(s.low) + ".." + std::to_string(s.high));
      }
      const double margin = (c.high - c.low) * 0.01;
      if (c.type == kind::real && rows >= 1000 &&
          (s.low > c.low + margin || s.high < c.high - margin)) {
        problem(name + " spans " + std::to_string(s.low) + ".." + std::to_string(s.high));
      }
      if (c.type == kind::date && rows >= 1000 &&
          (s.first_date > format_utc(k_now_epoch + 86400) ||
           s.last_date < format_utc(k_now_epoch + k_date_span - 86400))) {
        problem(name + " spans " + s.first_date + " .. " + s.last_date);
      }
    }
    if (text_chars_ >= 100000 && seen_chars_.count() != 62) {
      problem("only " + std::to_string(seen_chars_.count()) + " characters occur in strings");
    }
    if (problem_count_ > 12) problems_ += std::to_string(problem_count_ - 12) + " more\n";
    return problems_;
  }

 private:
  struct column_stats {
    double low = 1e300;
    double high = -1e300;
    std::string first_date = "9999";
    std::string last_date;
  };

  static std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  void check_bytes() {
    if (file_.empty() || file_.back() != '\n') problem("does not end with a line feed");
    for (std::size_t i = 0; i < file_.size(); ++i) {
      const auto c = static_cast<unsigned char>(file_[i]);
      if (c >= 0x80 || (c < 0x20 && c != '\n')) {
        line_ = 1 + static_cast<std::uint64_t>(std::count(
                        file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
        problem("holds byte " + std::to_string(c));
        line_ = 1;
        return;
      }
    }
  }

  void check_field(std::size_t i) {
    const column& c = rule_.columns[i];
    const std::string_view value = fields_[i];
    column_stats& s = stats_[i];
    const auto bad = [&](const char* what) {
      problem(std::string(c.name) + " '" + std::string(value) + "' " + what);
    };
    switch (c.type) {
      case kind::key:
      case kind::integer: {
        const bool digits =
            !value.empty() && value.size() <= 10 &&
            std::all_of(value.begin(), value.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (!digits || (value.size() > 1 && value[0] == '0')) return bad("is not a plain integer");
        if (c.type == kind::key) return;
        const auto number = static_cast<double>(*parse_unsigned(value));
        if (number < c.low || number > c.high) return bad("is out of range");
        s.low = std::min(s.low, number);
        s.high = std::max(s.high, number);
        return;
      }
      case kind::real: {
        double number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number,
                                                  std::chars_format::general);
        if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
          return bad("is not a number");
        }
        char shortest[32];
        std::snprintf(shortest, sizeof shortest, "%g", number);
        if (value != shortest) return bad("is not as %g writes it");
        // A value just below the top can round up to it at six significant digits.
        if (number < c.low || number > c.high) return bad("is out of range");
        s.low = std::min(s.low, number);
        s.high = std::max(s.high, number);
        return;
      }
      case kind::text:
        if (value.size() != static_cast<std::size_t>(c.low)) return bad("has the wrong length");
        for (const char ch : value) {
          if (!is_alphanumeric(ch)) return bad("holds a character outside [a-zA-Z0-9]");
          seen_chars_.set(static_cast<unsigned char>(ch));
        }
        text_chars_ += value.size();
        return;
      case kind::date: {
        constexpr std::string_view k_form = "0000-00-00 00:00:00";
        bool form = value.size() == k_form.size();
        for (std::size_t k = 0; form && k < k_form.size(); ++k) {
          const bool digit = value[k] >= '0' && value[k] <= '9';
          form = k_form[k] == '0' ? digit : value[k] == k_form[k];
        }
        if (!form) return bad("is not YYYY-MM-DD HH:MM:SS");
        std::tm fields{};
        const std::string copy(value);
        if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon,
                        &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
          return bad("is not a date");
        }
        fields.tm_year -= 1900;
        fields.tm_mon -= 1;
        const std::time_t instant = timegm(&fields);
        if (format_utc(instant) != value) return bad("is not a date of the calendar");
        if (instant < k_now_epoch || instant > k_now_epoch + k_date_span) {
          return bad("is outside the 365 days after --now");
        }
        s.first_date = std::min(s.first_date, copy);
        s.last_date = std::max(s.last_date, copy);
        return;
      }
      case kind::credit: {
        const char* expected = (std::rand() & 1) != 0 ? "GC" : "BC";
        if (value != expected) bad(expected[0] == 'G' ? "should be GC" : "should be BC");
        return;
      }
      case kind::one:
        if (value != "1") bad("is not 1");
        return;
    }
  }

  std::string_view file_;
  const table_rule& rule_;
  std::vector<std::size_t> key_columns_;
  std::vector<column_stats> stats_;
  std::vector<std::string_view> fields_;
  std::size_t at_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t rows_ = 0;
  std::uint64_t problem_count_ = 0;
  std::string problems_;
  std::bitset<256> seen_chars_;
  std::uint64_t text_chars_ = 0;
  bool aborted_ = false;
};

constexpr std::uint64_t k_districts = 10;
constexpr std::uint64_t k_customers = 3000;
constexpr std::uint64_t k_items = 100000;

// Reads `table` from `directory` and walks its key loops for W warehouses with `walk`.
template <typename Walk>
void check_table(const cli_test::fs::path& directory, const table_rule& rule,
                 std::uint64_t expected_rows, Walk walk) {
  SCOPED_TRACE(rule.name);
  const std::string file = cli_test::read_file(directory / (rule.name + ".csv"));
  table_check check(file, rule);
  walk(check);
  check.expect_end();
  if (expected_rows != 0 && !check.aborted()) {
    EXPECT_EQ(check.rows(), expected_rows);
  }
  const std::string problems = check.finish();
  EXPECT_EQ(problems, "");
}

// Checks all nine files of a run of W warehouses.
void check_every_file(const cli_test::fs::path& dir, std::uint64_t W) {
  check_table(dir, k_warehouse, W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      if (!t.expect_row({w})) return;
    }
  });
  check_table(dir, k_district, 10 * W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t d = 1; d <= k_districts; ++d) {
        if (!t.expect_row({d, w})) return;
      }
    }
  });
  check_table(dir, k_item, k_items, [&](table_check& t) {
    for (std::uint64_t i = 1; i <= k_items; ++i) {
      if (!t.expect_row({i})) return;
    }
  });
  check_table(dir, k_stock, k_items * W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t i = 1; i <= k_items; ++i) {
        if (!t.expect_row({i, w})) return;
      }
    }
  });
  check_table(dir, k_customer, 30000 * W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t d = 1; d <= k_districts; ++d) {
        for (std::uint64_t c = 1; c <= k_customers; ++c) {
          if (!t.expect_row({c, d, w})) return;
        }
      }
    }
  });
  check_table(dir, k_history, 30000 * W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t d = 1; d <= k_districts; ++d) {
        for (std::uint64_t c = 1; c <= k_customers; ++c) {
          if (!t.expect_row({c, d, w, d, w})) return;
        }
      }
    }
  });
  std::vector<std::uint64_t> order_counts;  // o_ol_cnt of every order, in file order
  check_table(dir, k_orders, 30000 * W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t d = 1; d <= k_districts; ++d) {
        for (std::uint64_t o = 1; o <= 3000; ++o) {
          if (!t.expect_row({o, d, w})) return;
          order_counts.push_back(t.key(6));
        }
      }
    }
  });
  check_table(dir, k_new_orders, 9000 * W, [&](table_check& t) {
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t d = 1; d <= k_districts; ++d) {
        for (std::uint64_t o = 2101; o <= 3000; ++o) {
          if (!t.expect_row({o, d, w})) return;
        }
      }
    }
  });
  std::uint64_t same_count = 0;  // orders whose line count equals their o_ol_cnt
  std::uint64_t orders_seen = 0;
  check_table(dir, k_order_line, 0, [&](table_check& t) {
    bool more = t.next();
    for (std::uint64_t w = 1; w <= W; ++w) {
      for (std::uint64_t d = 1; d <= k_districts; ++d) {
        for (std::uint64_t o = 1; o <= 3000; ++o) {
          std::uint64_t lines = 0;
          while (more && t.key(0) == o && t.key(1) == d && t.key(2) == w) {
            if (t.key(3) != ++lines) t.problem("ol_number is not " + std::to_string(lines));
            if (t.key(5) != w) t.problem("ol_supply_w_id is not ol_w_id");
            more = t.next();
          }
          if (lines < 5 || lines > 15) {
            t.problem("order " + std::to_string(o) + " of district " + std::to_string(d) +
                      ", warehouse " + std::to_string(w) + " has " + std::to_string(lines) +
                      " lines");
            t.abort();
            return;
          }
          if (orders_seen < order_counts.size() && order_counts[orders_seen] == lines) {
            ++same_count;
          }
          ++orders_seen;
        }
      }
    }
    if (more) t.problem("row after the last order");
    t.abort();  // the walk has read to the end itself
  });
  // The line count is a draw of its own, so it matches o_ol_cnt for about 1 order in 11.
  EXPECT_LT(same_count * 4, orders_seen) << same_count << " of " << orders_seen;
}

class EndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(EndToEnd, EveryFileFollowsItsTableRules) {
  const int W = GetParam();
  const temp_dir dir;
  cli_test::console_watch watch(dir.path(), cli_test::k_tables);
  const cli_test::program_result result = cli_test::run_tpccgen(
      {"-o", dir.str(), "-w", std::to_string(W), "-s", k_seed, "--now", k_now}, watch.watch());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, cli_test::expected_stdout(dir.path()));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(watch.problems(), "");
  // Nothing but the nine tables: no temporary file is left behind.
  EXPECT_EQ(cli_test::list_dir(dir.path()), cli_test::csv_names(cli_test::k_tables));
  check_every_file(dir.path(), static_cast<std::uint64_t>(W));
}

INSTANTIATE_TEST_SUITE_P(Warehouses, EndToEnd, ::testing::Values(1, 2));

// A second run replaces every file whole: the same bytes for the same seed and clock, new
// values without a seed, except what does not come from the seed (the new-order keys and the
// credit coins).
TEST(EndToEndRuns, RunningAgainReplacesTheFiles) {
  const temp_dir first;
  const temp_dir second;
  // Longer old files than the new ones, so that an append or an overwrite in place shows.
  cli_test::write_file(first / "warehouse.csv", std::string(100000, 'x') + "\n");
  cli_test::write_file(first / "new_orders.csv", std::string(200000, 'x') + "\n");
  const std::vector<std::string> seeded = {"-w", "1", "-s", k_seed, "--now", k_now};
  const auto run_into = [&](const temp_dir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-o", dir.str()});
    const cli_test::program_result result = cli_test::run_tpccgen(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, cli_test::expected_stdout(dir.path()));
    EXPECT_EQ(cli_test::list_dir(dir.path()), cli_test::csv_names(cli_test::k_tables));
  };
  run_into(first, seeded);
  run_into(second, seeded);
  for (const std::string& table : cli_test::k_tables) {
    EXPECT_EQ(cli_test::compare_files(first / (table + ".csv"), second / (table + ".csv")), "");
  }
  run_into(second, seeded);
  for (const std::string& table : cli_test::k_tables) {
    EXPECT_EQ(cli_test::compare_files(first / (table + ".csv"), second / (table + ".csv")), "");
  }

  run_into(second, {"-w", "1", "--now", k_now});
  for (const std::string& table : cli_test::k_tables) {
    SCOPED_TRACE(table);
    const std::string difference =
        cli_test::compare_files(first / (table + ".csv"), second / (table + ".csv"));
    if (table == "new_orders") {
      EXPECT_EQ(difference, "");
    } else {
      EXPECT_NE(difference, "");
    }
  }
  const std::string customers_first = cli_test::read_file(first / "customer.csv");
  const std::string customers_second = cli_test::read_file(second / "customer.csv");
  EXPECT_EQ(cli_test::csv_column(customers_first, 13), cli_test::csv_column(customers_second, 13));
  EXPECT_NE(cli_test::csv_column(customers_first, 3), cli_test::csv_column(customers_second, 3));
}

// -v prints the settings as one line on stderr, before the run, without changing stdout; pasted
// into a shell (with another -o after it) it repeats an unseeded run byte for byte, even from a
// directory whose name the shell must have quoted.
TEST(EndToEndRuns, VerboseLineRepeatsAnUnseededRun) {
  const temp_dir scratch;
  const fs::path first = scratch / "run 'one'";
  const fs::path second = scratch / "two";
  fs::create_directory(first);
  fs::create_directory(second);
  const cli_test::program_result run =
      cli_test::run_tpccgen({"-o", first.string(), "-w", "1", "--now", k_now, "-v", "-j", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, cli_test::expected_stdout(first));
  ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("tpccgen -o ", 0), 0U) << run.err;
  for (const char* part : {" -w 1 -s ", " --now '2023-06-15 12:34:56' --shard 1/1 -t warehouse,",
                           ",order_line -j 2 --rules basic  # tpccgen ", ", clock pinned\n"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
  }

  const std::string line = run.err.substr(0, run.err.find("  # "));
  const std::string path =
      fs::path(cli_test::k_binary).parent_path().string() + ":" + std::getenv("PATH");
  const cli_test::program_result again =
      cli_test::run_command({"sh", "-c", line + " -q -o " + cli_test::shell_quote(second.string())},
                            {"TZ=UTC", "PATH=" + path});
  ASSERT_EQ(again.status, 0) << line << "\n" << again.err;
  for (const std::string& table : cli_test::k_tables) {
    EXPECT_EQ(cli_test::compare_files(first / (table + ".csv"), second / (table + ".csv")), "");
  }

  // On the live clock, the line pins the clock to the run's start.
  const cli_test::program_result live =
      cli_test::run_tpccgen({"-o", second.string(), "-w", "1", "-t", "item", "-v", "-q"});
  ASSERT_EQ(live.status, 0) << live.err;
  EXPECT_TRUE(std::regex_search(
      live.err, std::regex(R"( --now '\d{4}-\d\d-\d\d \d\d:\d\d:\d\d' .*, live clock)")))
      << live.err;
}

TEST(EndToEndRuns, MissingOutputDirectoryFailsWithoutFiles) {
  const temp_dir parent;
  const std::string missing = (parent / "missing").string();
  const cli_test::program_result result =
      cli_test::run_tpccgen({"-o", missing, "-w", "1", "-s", k_seed});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "tpccgen: " + missing + ": No such file or directory\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(cli_test::list_dir(parent.path()).empty());
}

TEST(EndToEndRuns, QuietPrintsNothing) {
  const temp_dir dir;
  const cli_test::program_result result =
      cli_test::run_tpccgen({"-o", dir.str(), "-w", "1", "-q", "-s", k_seed});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(cli_test::list_dir(dir.path()), cli_test::csv_names(cli_test::k_tables));
}

// The path report gives the file's canonical path, whatever way the directory was named.
TEST(EndToEndRuns, PathReportResolvesLinks) {
  const temp_dir dir;
  cli_test::fs::create_directory(dir / "data");
  cli_test::fs::create_directory_symlink("data", dir / "link");
  const cli_test::program_result result =
      cli_test::run_tpccgen({"-o", (dir / "link").string() + "/./", "-w", "1", "-t", "warehouse"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "File saved at: " +
                (cli_test::fs::canonical(dir.path()) / "data" / "warehouse.csv").string() +
                "\nwarehoue_ok\nData generation completed.\n");
  EXPECT_EQ(cli_test::list_dir(dir / "data"), std::vector<std::string>{"warehouse.csv"});
}

}  // namespace
