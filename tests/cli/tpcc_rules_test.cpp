// Runs with --rules tpcc, the benchmark's own population: the same bytes for any job count and
// any sink, shards that concatenate to the whole run, the basic rules' headers, every column within
// its rule, and what the database's consistency conditions do not see: the shares of ORIGINAL and
// BC, the last names of the first thousand customers, each district's customers a permutation
// of its orders, and one load time in every date.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = cli_test::fs;
using cli_test::program_result;
using cli_test::temp_dir;

constexpr const char* k_seed = "20260101";
constexpr const char* k_now = "2025-03-30 01:30:00";

program_result generate(const temp_dir& dir, int warehouses, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"-o", dir.str(), "-w",      std::to_string(warehouses),
                                   "-s", k_seed,    "--rules", "tpcc"};
  args.insert(args.end(), more.begin(), more.end());
  program_result result = cli_test::run_tpccgen(args);
  EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args) << "\n" << result.err;
  return result;
}

std::string csv(const std::string& table) { return table + ".csv"; }

// The console: the NURand constant first, then the plain run's lines.
void expect_console(const program_result& result, const temp_dir& dir) {
  const std::regex constant_line("c_last NURand C: ([0-9]{1,3})\n");
  std::smatch match;
  const std::string first_line = result.out.substr(0, result.out.find('\n') + 1);
  ASSERT_TRUE(std::regex_match(first_line, match, constant_line)) << result.out;
  EXPECT_LE(std::stoi(match[1]), 255);
  EXPECT_EQ(result.out.substr(first_line.size()), cli_test::expected_stdout(dir.path()));
}

TEST(TpccRules, SameBytesForEveryJobCountAndShardsConcatenate) {
  constexpr int W = 3;
  const temp_dir whole;
  const program_result first = generate(whole, W, {"--now", k_now});
  expect_console(first, whole);
  const temp_dir jobs;
  const program_result again = generate(jobs, W, {"--now", k_now, "--jobs", "5"});
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), first.out.substr(0, first.out.find('\n')))
      << "the constant follows the seed";
  for (const std::string& table : cli_test::k_tables) {
    EXPECT_EQ(cli_test::compare_files(whole / csv(table), jobs / csv(table)), "");
  }

  std::map<std::string, std::uint64_t> offset;
  for (const std::string& table : cli_test::k_tables) {
    offset[table] = cli_test::header_bytes(whole / csv(table));
  }
  for (const char* shard : {"1/2", "2/2"}) {
    SCOPED_TRACE(std::string("--shard ") + shard);
    const temp_dir dir;
    generate(dir, W, {"--now", k_now, "--shard", shard, "-j", "2"});
    for (const std::string& table : cli_test::k_tables) {
      const fs::path part = dir / csv(table);
      if (table == "item" && shard[0] != '1') {
        EXPECT_FALSE(fs::exists(part));
        continue;
      }
      const std::uint64_t header = cli_test::header_bytes(part);
      const std::uint64_t rows = fs::file_size(part) - header;
      EXPECT_EQ(cli_test::first_difference(whole / csv(table), offset[table], part, header, rows),
                std::nullopt)
          << table;
      offset[table] += rows;
    }
  }
  for (const std::string& table : cli_test::k_tables) {
    EXPECT_EQ(offset[table], fs::file_size(whole / csv(table))) << table;
  }
}

// One CSV file, split into rows of fields, with its header's column numbers.
class csv_table {
 public:
  explicit csv_table(const fs::path& path) : text_(cli_test::read_file(path)) {
    std::string_view rest = text_;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::vector<std::string_view> fields;
      std::string_view line = rest.substr(0, end);
      for (std::size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
        fields.push_back(line.substr(0, comma));
        line.remove_prefix(comma + 1);
      }
      fields.push_back(line);
      rows_.push_back(std::move(fields));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    for (std::size_t i = 0; i < rows_.front().size(); ++i)
      column_[std::string(rows_.front()[i])] = i;
    rows_.erase(rows_.begin());
  }

  const std::vector<std::vector<std::string_view>>& rows() const { return rows_; }
  std::size_t column(std::string_view name) const { return column_.at(std::string(name)); }
  std::vector<std::string_view> values(std::string_view name) const {
    std::vector<std::string_view> out;
    const std::size_t at = column(name);
    for (const auto& row : rows_) out.push_back(row.at(at));
    return out;
  }
  std::size_t columns() const { return column_.size(); }

 private:
  std::string text_;
  std::vector<std::vector<std::string_view>> rows_;
  std::map<std::string, std::size_t, std::less<>> column_;
};

std::uint64_t number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : UINT64_MAX;
}

bool all_chars(std::string_view text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return test(c) != 0; });
}

// A fixed decimal with exactly `places` decimals, as a whole number of its smallest unit.
std::uint64_t fixed_units(std::string_view text, std::size_t places) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || text.size() - point - 1 != places) return UINT64_MAX;
  const std::uint64_t whole = number(text.substr(0, point));
  const std::uint64_t fraction = number(text.substr(point + 1));
  if (whole == UINT64_MAX || fraction == UINT64_MAX) return UINT64_MAX;
  return whole * static_cast<std::uint64_t>(std::pow(10, places)) + fraction;
}

using value_rule = std::function<bool(std::string_view)>;

value_rule a_string(std::size_t low, std::size_t high) {
  return [=](std::string_view v) {
    return v.size() >= low && v.size() <= high && all_chars(v, isalnum);
  };
}
value_rule digits(std::size_t n) {
  return [=](std::string_view v) { return v.size() == n && all_chars(v, isdigit); };
}
value_rule letters(std::size_t n) {
  return [=](std::string_view v) { return v.size() == n && all_chars(v, isalpha); };
}
value_rule integer(std::uint64_t low, std::uint64_t high) {
  return [=](std::string_view v) { return number(v) >= low && number(v) <= high; };
}
value_rule fixed(std::size_t places, std::uint64_t low, std::uint64_t high) {
  return [=](std::string_view v) {
    const std::uint64_t units = fixed_units(v, places);
    return units >= low && units <= high;
  };
}
value_rule is(std::string_view text) {
  return [=](std::string_view v) { return v == text; };
}
value_rule one_of(std::string_view a, std::string_view b) {
  return [=](std::string_view v) { return v == a || v == b; };
}
value_rule zip() {
  return [](std::string_view v) {
    return v.size() == 9 && digits(4)(v.substr(0, 4)) && v.substr(4) == "11111";
  };
}
value_rule date_or_null() {
  return [](std::string_view v) { return v.empty() || v == k_now; };
}
struct column_rule {
  const char* table;
  const char* column;
  value_rule rule;
};

// Every column of every table; the columns that follow from others are checked on their own.
std::vector<column_rule> column_rules(int warehouses) {
  const auto w = static_cast<std::uint64_t>(warehouses);
  return {
      {"warehouse", "w_id", integer(1, w)},
      {"warehouse", "w_name", a_string(6, 10)},
      {"warehouse", "w_street_1", a_string(10, 20)},
      {"warehouse", "w_street_2", a_string(10, 20)},
      {"warehouse", "w_city", a_string(10, 20)},
      {"warehouse", "w_state", letters(2)},
      {"warehouse", "w_zip", zip()},
      {"warehouse", "w_tax", fixed(4, 0, 2000)},
      {"warehouse", "w_ytd", is("300000.00")},
      {"district", "d_id", integer(1, 10)},
      {"district", "d_w_id", integer(1, w)},
      {"district", "d_name", a_string(6, 10)},
      {"district", "d_street_1", a_string(10, 20)},
      {"district", "d_street_2", a_string(10, 20)},
      {"district", "d_city", a_string(10, 20)},
      {"district", "d_state", letters(2)},
      {"district", "d_zip", zip()},
      {"district", "d_tax", fixed(4, 0, 2000)},
      {"district", "d_ytd", is("30000.00")},
      {"district", "d_next_o_id", is("3001")},
      {"item", "i_id", integer(1, 100000)},
      {"item", "i_im_id", integer(1, 10000)},
      {"item", "i_name", a_string(14, 24)},
      {"item", "i_price", fixed(2, 100, 10000)},
      {"item", "i_data", a_string(26, 50)},
      {"stock", "s_i_id", integer(1, 100000)},
      {"stock", "s_w_id", integer(1, w)},
      {"stock", "s_quantity", integer(10, 100)},
      {"stock", "s_dist_01", a_string(24, 24)},
      {"stock", "s_dist_02", a_string(24, 24)},
      {"stock", "s_dist_03", a_string(24, 24)},
      {"stock", "s_dist_04", a_string(24, 24)},
      {"stock", "s_dist_05", a_string(24, 24)},
      {"stock", "s_dist_06", a_string(24, 24)},
      {"stock", "s_dist_07", a_string(24, 24)},
      {"stock", "s_dist_08", a_string(24, 24)},
      {"stock", "s_dist_09", a_string(24, 24)},
      {"stock", "s_dist_10", a_string(24, 24)},
      {"stock", "s_ytd", is("0")},
      {"stock", "s_order_cnt", is("0")},
      {"stock", "s_remote_cnt", is("0")},
      {"stock", "s_data", a_string(26, 50)},
      {"customer", "c_id", integer(1, 3000)},
      {"customer", "c_d_id", integer(1, 10)},
      {"customer", "c_w_id", integer(1, w)},
      {"customer", "c_first", a_string(8, 16)},
      {"customer", "c_middle", is("OE")},
      {"customer", "c_last", [](std::string_view v) { return v.size() >= 9 && v.size() <= 15; }},
      {"customer", "c_street_1", a_string(10, 20)},
      {"customer", "c_street_2", a_string(10, 20)},
      {"customer", "c_city", a_string(10, 20)},
      {"customer", "c_state", letters(2)},
      {"customer", "c_zip", zip()},
      {"customer", "c_phone", digits(16)},
      {"customer", "c_since", is(k_now)},
      {"customer", "c_credit", one_of("GC", "BC")},
      {"customer", "c_credit_lim", is("50000.00")},
      {"customer", "c_discount", fixed(4, 0, 5000)},
      {"customer", "c_balance", is("-10.00")},
      {"customer", "c_ytd_payment", is("10.00")},
      {"customer", "c_payment_cnt", is("1")},
      {"customer", "c_delivery_cnt", is("0")},
      {"customer", "c_data", a_string(300, 500)},
      {"history", "h_c_id", integer(1, 3000)},
      {"history", "h_c_d_id", integer(1, 10)},
      {"history", "h_c_w_id", integer(1, w)},
      {"history", "h_d_id", integer(1, 10)},
      {"history", "h_w_id", integer(1, w)},
      {"history", "h_date", is(k_now)},
      {"history", "h_amount", is("10.00")},
      {"history", "h_data", a_string(12, 24)},
      {"orders", "o_id", integer(1, 3000)},
      {"orders", "o_d_id", integer(1, 10)},
      {"orders", "o_w_id", integer(1, w)},
      {"orders", "o_c_id", integer(1, 3000)},
      {"orders", "o_entry_d", is(k_now)},
      {"orders", "o_carrier_id", [](std::string_view v) { return v.empty() || integer(1, 10)(v); }},
      {"orders", "o_ol_cnt", integer(5, 15)},
      {"orders", "o_all_local", is("1")},
      {"new_orders", "no_o_id", integer(2101, 3000)},
      {"new_orders", "no_d_id", integer(1, 10)},
      {"new_orders", "no_w_id", integer(1, w)},
      {"order_line", "ol_o_id", integer(1, 3000)},
      {"order_line", "ol_d_id", integer(1, 10)},
      {"order_line", "ol_w_id", integer(1, w)},
      {"order_line", "ol_number", integer(1, 15)},
      {"order_line", "ol_i_id", integer(1, 100000)},
      {"order_line", "ol_supply_w_id", integer(1, w)},
      {"order_line", "ol_delivery_d", date_or_null()},
      {"order_line", "ol_quantity", is("5")},
      {"order_line", "ol_amount", fixed(2, 0, 999999)},
      {"order_line", "ol_dist_info", a_string(24, 24)},
  };
}

// Expects `hits` of `draws` within five standard deviations of the share `p`.
void expect_share(std::size_t hits, std::size_t draws, double p, const char* what) {
  const double n = static_cast<double>(draws);
  EXPECT_NEAR(static_cast<double>(hits), n * p, 5 * std::sqrt(n * p * (1 - p))) << what;
}

std::string last_name(std::uint64_t number) {
  static constexpr std::array<const char*, 10> syllables = {
      "BAR", "OUGHT", "ABLE", "PRI", "PRES", "ESE", "ANTI", "CALLY", "ATION", "EING"};
  return std::string(syllables[number / 100]) + syllables[number / 10 % 10] +
         syllables[number % 10];
}

TEST(TpccRules, EveryColumnFollowsItsRule) {
  constexpr int W = 2;
  const temp_dir dir;
  generate(dir, W, {"--now", k_now});
  std::map<std::string, csv_table> tables;
  for (const std::string& table : cli_test::k_tables) tables.emplace(table, dir / csv(table));

  std::map<std::string, std::size_t> ruled;
  for (const column_rule& rule : column_rules(W)) {
    const csv_table& table = tables.at(rule.table);
    ++ruled[rule.table];
    std::size_t broken = 0;
    std::string_view example;
    for (const std::string_view value : table.values(rule.column)) {
      if (!rule.rule(value) && broken++ == 0) example = value;
    }
    EXPECT_EQ(broken, 0U) << rule.table << "." << rule.column << ", such as '" << example << "'";
  }
  for (const auto& [name, table] : tables) {
    EXPECT_EQ(ruled[name], table.columns()) << name << ": a column without a rule";
    for (const auto& row : table.rows()) ASSERT_EQ(row.size(), table.columns()) << name;
  }

  // 10 % ORIGINAL in i_data and s_data, 10 % BC.
  const auto count_if = [](const std::vector<std::string_view>& values, auto test) {
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), test));
  };
  const auto original = [](std::string_view v) { return v.find("ORIGINAL") != v.npos; };
  const auto i_data = tables.at("item").values("i_data");
  expect_share(count_if(i_data, original), i_data.size(), 0.1, "i_data ORIGINAL");
  const auto s_data = tables.at("stock").values("s_data");
  expect_share(count_if(s_data, original), s_data.size(), 0.1, "s_data ORIGINAL");
  const auto credit = tables.at("customer").values("c_credit");
  expect_share(count_if(credit, [](std::string_view v) { return v == "BC"; }), credit.size(), 0.1,
               "c_credit BC");

  // The first thousand customers of a district take the last names of 0..999 in turn; the
  // others come from NURand(255, 0, 999), whose OR favours some names several times over.
  const csv_table& customers = tables.at("customer");
  std::map<std::string_view, std::size_t> later_names;
  std::size_t wrong_names = 0;
  for (const auto& row : customers.rows()) {
    const std::uint64_t id = number(row[customers.column("c_id")]);
    const std::string_view name = row[customers.column("c_last")];
    if (id <= 1000) {
      if (name != last_name(id - 1) && wrong_names++ == 0)
        ADD_FAILURE() << "customer " << id << ": " << name;
    } else {
      ++later_names[name];
    }
  }
  EXPECT_EQ(wrong_names, 0U);
  std::size_t most = 0;
  for (const auto& [name, count] : later_names) most = std::max(most, count);
  EXPECT_GT(most, 4 * 40000U / 1000) << "NURand favours some names";

  // Each district's orders go to a permutation of its customers; new orders have no carrier
  // and their lines no delivery date; delivered lines cost nothing, the others 0.01 or more;
  // every order has o_ol_cnt lines.
  const csv_table& orders = tables.at("orders");
  std::map<std::pair<std::string_view, std::string_view>, std::vector<std::uint64_t>> customers_of;
  std::map<std::array<std::string_view, 3>, std::uint64_t> lines_of;
  for (const auto& row : orders.rows()) {
    const std::uint64_t order = number(row[orders.column("o_id")]);
    customers_of[{row[orders.column("o_w_id")], row[orders.column("o_d_id")]}].push_back(
        number(row[orders.column("o_c_id")]));
    EXPECT_EQ(row[orders.column("o_carrier_id")].empty(), order >= 2101) << order;
    lines_of[{row[orders.column("o_w_id")], row[orders.column("o_d_id")],
              row[orders.column("o_id")]}] = number(row[orders.column("o_ol_cnt")]);
  }
  ASSERT_EQ(customers_of.size(), 10U * W);
  for (auto& [district, ids] : customers_of) {
    std::vector<std::uint64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint64_t> all(3000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i + 1;
    EXPECT_EQ(sorted, all) << "district " << district.second << " of warehouse " << district.first;
    EXPECT_NE(ids, all) << "the customers are shuffled";
  }
  const csv_table& lines = tables.at("order_line");
  for (const auto& row : lines.rows()) {
    const std::uint64_t order = number(row[lines.column("ol_o_id")]);
    const bool delivered = order < 2101;
    ASSERT_EQ(row[lines.column("ol_delivery_d")].empty(), !delivered) << order;
    ASSERT_EQ(row[lines.column("ol_amount")] == "0.00", delivered) << order;
    --lines_of[{row[lines.column("ol_w_id")], row[lines.column("ol_d_id")],
                row[lines.column("ol_o_id")]}];
  }
  for (const auto& [order, left] : lines_of)
    ASSERT_EQ(left, 0U) << order[2] << " of district " << order[1];
}

// Without --now the load time is the clock read once: the same in every date of the run.
TEST(TpccRules, OneLoadTimeWithoutNow) {
  const temp_dir dir;
  generate(dir, 1, {"-t", "customer,history,orders"});
  std::vector<std::string_view> dates;
  const std::string customers = cli_test::read_file(dir / "customer.csv");
  const std::string history = cli_test::read_file(dir / "history.csv");
  const std::string orders = cli_test::read_file(dir / "orders.csv");
  for (const auto& [text, column] : {std::pair{&customers, std::size_t{12}},
                                     {&history, std::size_t{5}},
                                     {&orders, std::size_t{4}}}) {
    for (const std::string_view date : cli_test::csv_column(*text, column)) dates.push_back(date);
  }
  ASSERT_EQ(dates.size(), 90000U);
  EXPECT_EQ(dates.front().size(), 19U);
  EXPECT_EQ(std::count(dates.begin(), dates.end(), dates.front()), 90000);
}

// A compressed table and a table on stdout hold the same rows as the plain files.
TEST(TpccRules, EverySinkWritesTheSameBytes) {
  const temp_dir plain;
  generate(plain, 1, {"--now", k_now});
  const temp_dir compressed;
  generate(compressed, 1, {"--now", k_now, "--compress", "zstd", "-t", "orders,order_line"});
  for (const std::string table : {"orders", "order_line"}) {
    const std::string path = (compressed / (table + ".csv.zst")).string();
    const program_result result = cli_test::run_command(
        {"sh", "-c",
         "zstd -dc " + cli_test::shell_quote(path) + " > " + cli_test::shell_quote(path + ".out")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cli_test::compare_files(plain / csv(table), path + ".out"), "");
  }
  const program_result out = cli_test::run_tpccgen(
      {"-o", "-", "-t", "customer", "-w", "1", "-s", k_seed, "--now", k_now, "--rules", "tpcc"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(out.out == cli_test::read_file(plain / "customer.csv"));
}

TEST(TpccRules, UnknownRulesAreAUsageError) {
  const temp_dir dir;
  const program_result result = cli_test::run_tpccgen({"-o", dir.str(), "--rules", "tpc-c"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--rules: expected basic or tpcc, got 'tpc-c'"), std::string::npos)
      << result.err;
  EXPECT_TRUE(cli_test::list_dir(dir.path()).empty());
}

}  // namespace
