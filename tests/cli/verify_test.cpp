// --verify on files: a run's files pass, and each kind of damage is named by its table, key
// and column: a byte, a value, a row missing or extra, a file cut short or missing, another
// seed or W, another shard, a compressed file changed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run_program.h"
#include "verify/row_difference.h"

namespace {

namespace fs = std::filesystem;
using cli_test::read_file;
using cli_test::run_command;
using cli_test::run_tpccgen;
using cli_test::shell_quote;
using cli_test::split_lines;
using cli_test::temp_dir;
using cli_test::write_file;
using tpccgen::grouped;

std::vector<std::string> pinned(int warehouses, const std::string& seed,
                                std::vector<std::string> args) {
  args.insert(args.end(), {"-w", std::to_string(warehouses), "-s", seed, "--now",
                           "2027-01-01 00:00:00"});
  return args;
}

// The options of the run every case checks against: W = 2, seed 42.
std::vector<std::string> verify_args(const fs::path& directory, std::vector<std::string> more) {
  std::vector<std::string> args = pinned(2, "42", {"-o", directory.string(), "--verify"});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> cut;
  std::size_t start = 0;
  for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1) {
    cut.push_back(row.substr(start, comma - start));
  }
  cut.push_back(row.substr(start));
  return cut;
}

std::string row_of(const std::vector<std::string>& cut) {
  std::string row;
  for (const std::string& field : cut) row += (row.empty() ? "" : ",") + field;
  return row;
}

// The line of a row in a W = 2 file (the header is line 0): customer (w, d, c) and the tables
// keyed like it, stock (w, i).
std::size_t customer_line(int w, int d, int c) {
  return static_cast<std::size_t>(((w - 1) * 10 + (d - 1)) * 3000 + c);
}
std::size_t stock_line(int w, int i) { return static_cast<std::size_t>((w - 1) * 100000 + i); }

class verify_files : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_once(pinned(2, "42", {"-o", pristine().str(), "-q"}));
    run_once(pinned(2, "43", {"-o", other_seed().str(), "-q", "-t", "warehouse"}));
    run_once(pinned(3, "42", {"-o", other_w().str(), "-q", "-t", "stock"}));
  }
  static void run_once(const std::vector<std::string>& args) {
    const cli_test::program_result result = run_tpccgen(args);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  static const temp_dir& pristine() {
    static const temp_dir directory;
    return directory;
  }
  static const temp_dir& other_seed() {
    static const temp_dir directory;
    return directory;
  }
  static const temp_dir& other_w() {
    static const temp_dir directory;
    return directory;
  }
  static std::vector<std::string> lines_of(const std::string& table) {
    return split_lines(read_file(pristine() / (table + ".csv")));
  }
};

TEST_F(verify_files, a_runs_files_pass_with_one_line_per_table) {
  const cli_test::program_result result = run_tpccgen(verify_args(pristine().path(), {}));
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string lines = "warehouse: 2 rows as generated\nitem: 100,000 rows as generated\n"
                            "stock: 200,000 rows as generated\ndistrict: 20 rows as generated\n"
                            "customer: 60,000 rows as generated\n"
                            "history: 60,000 rows as generated\n"
                            "orders: 60,000 rows as generated\n"
                            "new_orders: 18,000 rows as generated\n"
                            "order_line: " +
                            grouped(cli_test::rows_of(pristine() / "order_line.csv")) +
                            " rows as generated\n";
  EXPECT_EQ(result.out, lines);
  EXPECT_EQ(result.err, "");
}

// A damaged file: `change` makes its text from the table's lines (nullopt: no file), and
// `expected` the line that names the damage.
struct damage {
  const char* name;
  const char* table;
  std::function<std::optional<std::string>(std::vector<std::string>)> change;
  std::function<std::string(const std::vector<std::string>&)> expected;
};

TEST_F(verify_files, each_damage_is_named_by_table_key_and_column) {
  const std::vector<damage> cases = {
      {"one byte", "customer",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         std::string& row = lines[customer_line(1, 3, 17)];
         const std::size_t at = row.size() - 10;  // in c_data
         row[at] = row[at] == 'a' ? 'b' : 'a';
         return joined(lines);
       },
       [](const std::vector<std::string>& lines) {
         const std::string& row = lines[customer_line(1, 3, 17)];
         std::string changed = fields(row).back();
         const std::size_t at = changed.size() - 10;
         changed[at] = changed[at] == 'a' ? 'b' : 'a';
         return "customer.csv: row (c_w_id 1, c_d_id 3, c_id 17): c_data is " + changed +
                ", generated " + fields(row).back();
       }},
      {"one value", "stock",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         std::vector<std::string> cut = fields(lines[stock_line(2, 54321)]);
         cut[2] = cut[2] == "57" ? "58" : "57";
         lines[stock_line(2, 54321)] = row_of(cut);
         return joined(lines);
       },
       [](const std::vector<std::string>& lines) {
         const std::string generated = fields(lines[stock_line(2, 54321)])[2];
         return "stock.csv: row (s_w_id 2, s_i_id 54321): s_quantity is " +
                std::string(generated == "57" ? "58" : "57") + ", generated " + generated;
       }},
      {"a row missing", "orders",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(customer_line(1, 3, 17)));
         return joined(lines);
       },
       [](const std::vector<std::string>&) {
         return std::string("orders.csv: row (o_w_id 1, o_d_id 3, o_id 17) missing");
       }},
      {"a warehouse's rows missing", "stock",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         lines.erase(lines.begin() + 1, lines.begin() + 1 + 100000);
         return joined(lines);
       },
       [](const std::vector<std::string>&) {
         return std::string(
             "stock.csv: rows missing from (s_w_id 1, s_i_id 1) to before (s_w_id 2, s_i_id 1)");
       }},
      {"a row extra", "history",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         const auto at = lines.begin() + static_cast<std::ptrdiff_t>(customer_line(1, 3, 17));
         lines.insert(at, *at);
         return joined(lines);
       },
       [](const std::vector<std::string>&) {
         return std::string(
             "history.csv: 1 row more than generated (h_c_w_id 1, h_c_d_id 3, h_c_id 17)");
       }},
      {"a file cut short inside a row", "order_line",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         const std::string part = lines[2999].substr(0, 7);
         lines.resize(2999);  // the header and 2998 rows
         return joined(lines) + part;
       },
       [](const std::vector<std::string>& lines) {
         return "order_line.csv: ends after 2,998 of " + grouped(lines.size() - 1) + " rows";
       }},
      {"a file missing", "customer",
       [](std::vector<std::string>) -> std::optional<std::string> { return std::nullopt; },
       [](const std::vector<std::string>&) { return std::string("customer.csv: missing"); }},
      {"a header changed", "new_orders",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         lines[0] = "no_o_id,no_w_id,no_d_id";
         return joined(lines);
       },
       [](const std::vector<std::string>&) {
         return std::string("new_orders.csv: header: column 2 is 'no_w_id', generated 'no_d_id'");
       }},
      {"another seed", "warehouse",
       [](std::vector<std::string>) -> std::optional<std::string> {
         return read_file(other_seed() / "warehouse.csv");
       },
       [](const std::vector<std::string>& lines) {
         const std::string found = fields(split_lines(read_file(other_seed() / "warehouse.csv"))[1])[1];
         return "warehouse.csv: row (w_id 1): w_name is " + found + ", generated " +
                fields(lines[1])[1];
       }},
      {"another W, larger", "stock",
       [](std::vector<std::string>) -> std::optional<std::string> {
         return read_file(other_w() / "stock.csv");
       },
       [](const std::vector<std::string>&) {
         return std::string(
             "stock.csv: 100,000 rows more than generated, the first (s_w_id 3, s_i_id 1)");
       }},
      {"another W, smaller", "stock",
       [](std::vector<std::string> lines) -> std::optional<std::string> {
         lines.resize(1 + 100000);
         return joined(lines);
       },
       [](const std::vector<std::string>&) {
         return std::string("stock.csv: ends after 100,000 of 200,000 rows");
       }},
  };
  for (const damage& test : cases) {
    SCOPED_TRACE(test.name);
    const temp_dir directory;
    const std::vector<std::string> lines = lines_of(test.table);
    if (const std::optional<std::string> text = test.change(lines)) {
      write_file(directory / (std::string(test.table) + ".csv"), *text);
    }
    const cli_test::program_result result = run_tpccgen(verify_args(directory.path(), {"-t", test.table}));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, test.expected(lines) + "\n");
  }
}

// Compressed files and shards are checked as their run wrote them, and a change in them is
// named as in a plain file.
TEST_F(verify_files, compressed_files_and_shards) {
  struct setting {
    std::vector<std::string> options;
    const char* file;  // the stock table's file
    const char* tool;  // what decompresses it, or null
  };
  const std::vector<setting> settings = {
      {{"--compress", "zstd"}, "stock.csv.zst", "zstd"},
      {{"--compress", "gzip", "--compress-level", "6"}, "stock.csv.gz", "gzip"},
      {{"--shard", "2/2"}, "stock.csv", nullptr},
  };
  for (const setting& test : settings) {
    SCOPED_TRACE(test.file + std::string(" ") + test.options.front());
    const temp_dir directory;
    std::vector<std::string> write = pinned(2, "42", {"-o", directory.str(), "-q", "-t", "stock"});
    write.insert(write.end(), test.options.begin(), test.options.end());
    ASSERT_EQ(run_tpccgen(write).status, 0);
    std::vector<std::string> check = test.options;
    check.insert(check.end(), {"-t", "stock"});
    cli_test::program_result result = run_tpccgen(verify_args(directory.path(), check));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "stock: " + std::string(test.tool ? "200,000" : "100,000") +
                              " rows as generated\n");

    const fs::path file = directory / test.file;
    const std::string plain = directory.str() + "/plain.csv";
    if (test.tool != nullptr) {
      ASSERT_EQ(run_command({"sh", "-c", std::string(test.tool) + " -dc " + shell_quote(file.string()) +
                                             " > " + shell_quote(plain)}).status, 0);
    } else {
      fs::copy_file(file, plain);
    }
    std::vector<std::string> lines = split_lines(read_file(plain));
    const std::size_t row = test.tool ? stock_line(2, 54321) : 54321;
    std::vector<std::string> cut = fields(lines[row]);
    const std::string generated = cut[3];
    cut[3][0] = cut[3][0] == 'x' ? 'y' : 'x';
    lines[row] = row_of(cut);
    write_file(plain, joined(lines));
    fs::remove(file);
    if (test.tool != nullptr) {
      ASSERT_EQ(run_command({"sh", "-c", std::string(test.tool) + " -c " + shell_quote(plain) +
                                             " > " + shell_quote(file.string())}).status, 0);
      fs::remove(plain);
    } else {
      fs::rename(plain, file);
    }
    result = run_tpccgen(verify_args(directory.path(), check));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, std::string(test.file) + ": row (s_w_id 2, s_i_id 54321): s_dist_01 is " +
                              cut[3] + ", generated " + generated + "\n");
  }
  // Warehouse 2's rows checked as shard 1 of 2.
  const temp_dir shard;
  ASSERT_EQ(run_tpccgen(pinned(2, "42", {"-o", shard.str(), "-q", "-t", "stock", "--shard", "2/2"}))
                .status,
            0);
  const cli_test::program_result result =
      run_tpccgen(verify_args(shard.path(), {"-t", "stock", "--shard", "1/2"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "stock.csv: rows missing from (s_w_id 1, s_i_id 1) to before (s_w_id 2, s_i_id 1)\n");
}

TEST_F(verify_files, a_compressed_file_cut_short_or_damaged_says_so) {
  const temp_dir directory;
  ASSERT_EQ(run_tpccgen(pinned(2, "42", {"-o", directory.str(), "-q", "-t", "district,stock",
                                         "--compress", "zstd"}))
                .status,
            0);
  const fs::path stock = directory / "stock.csv.zst";
  fs::resize_file(stock, fs::file_size(stock) - 100);
  std::string district = read_file(directory / "district.csv.zst");
  district += "garbage";
  write_file(directory / "district.csv.zst", district);
  const cli_test::program_result result =
      run_tpccgen(verify_args(directory.path(), {"-t", "district,stock", "--compress", "zstd"}));
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> lines = split_lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("stock.csv.zst: ends after ") &&
              lines[0].ends_with(" of 200,000 rows (zstd: the file ends inside a frame)"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("district.csv.zst: unreadable after its last row: zstd: "))
      << lines[1];
}

TEST_F(verify_files, the_benchmark_population_is_checked_by_its_own_rules) {
  const temp_dir directory;
  ASSERT_EQ(run_tpccgen(pinned(2, "42", {"-o", directory.str(), "-q", "-t", "warehouse,orders",
                                         "--rules", "tpcc"}))
                .status,
            0);
  cli_test::program_result result =
      run_tpccgen(verify_args(directory.path(), {"-t", "warehouse,orders", "--rules", "tpcc"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "warehouse: 2 rows as generated\norders: 60,000 rows as generated\n");
  result = run_tpccgen(verify_args(directory.path(), {"-t", "warehouse"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with("warehouse.csv: row (w_id 1): w_name is ")) << result.out;
}

TEST_F(verify_files, console_options_work_as_for_a_run) {
  const temp_dir directory;  // no files: every table missing
  // -q: nothing on stdout, the differences on stderr.
  cli_test::program_result result =
      run_tpccgen(verify_args(directory.path(), {"-q", "-t", "item,stock"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "item.csv: missing\nstock.csv: missing\n");
  // -v: the settings line repeats the verify; the item table is the first shard's only.
  result = run_tpccgen(verify_args(pristine().path(), {"-v", "-t", "item,warehouse", "--shard", "1/2"}));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "warehouse.csv: 1 row more than generated (w_id 2)\nitem: 100,000 rows as generated\n");
  EXPECT_NE(result.err.find(" --shard 1/2 -t warehouse,item "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" --verify"), std::string::npos) << result.err;
  // --progress: the bar follows the tables checked, as it follows a run's.
  result = run_tpccgen(verify_args(pristine().path(), {"--progress", "-j", "2", "-t", "stock,item"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(cli_test::check_progress_bar(result.err, pristine().path(), {"item", "stock"}), "");
  result = run_tpccgen(verify_args(pristine().path(), {"-t", "item", "--shard", "2/2"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // A directory that is not there is a failure, standard output a usage error.
  result = run_tpccgen(verify_args(directory / "absent", {}));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("absent: No such file or directory"), std::string::npos) << result.err;
  result = run_tpccgen(verify_args("-", {"-t", "stock"}));
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("tpccgen: --verify: "), std::string::npos) << result.err;
}

}  // namespace
