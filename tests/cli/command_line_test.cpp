// The command line as parse_command_line reads it (good and bad forms of every option), the
// arithmetic that splits warehouses into shards, and what the binary does with a bad option.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "generation.h"
#include "output/size_estimate.h"
#include "run_program.h"

namespace {

using tpccgen::progress_mode;
using tpccgen::run_options;

struct parse_outcome {
  int status = 0;
  run_options options;
  std::string out;
  std::string err;
};

parse_outcome parse(const std::vector<std::string>& args) {
  std::vector<std::string> storage{"tpccgen"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  parse_outcome outcome;
  outcome.status = tpccgen::parse_command_line(static_cast<int>(storage.size()), argv.data(),
                                               outcome.options, out, err);
  std::fclose(out);
  std::fclose(err);
  outcome.out.assign(out_text, out_size);
  outcome.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return outcome;
}

// Sets TZ for the length of a test and puts the old value back.
class time_zone {
 public:
  explicit time_zone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~time_zone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  time_zone(const time_zone&) = delete;
  time_zone& operator=(const time_zone&) = delete;

 private:
  std::optional<std::string> old_;
};

std::bitset<tpccgen::k_table_count> tables_of(const std::vector<std::string>& names) {
  std::bitset<tpccgen::k_table_count> chosen;
  for (const std::string& name : names) {
    for (std::size_t i = 0; i < tpccgen::k_table_count; ++i) {
      if (tpccgen::k_tables[i].name == name) chosen.set(i);
    }
  }
  return chosen;
}

// Every field of the options: one that an option sets but the parse leaves as it was fails.
void expect_options(const run_options& actual, const run_options& expected) {
  EXPECT_EQ(actual.directory, expected.directory);
  EXPECT_EQ(actual.warehouses, expected.warehouses);
  EXPECT_EQ(actual.seed, expected.seed);
  EXPECT_EQ(actual.now, expected.now);
  EXPECT_EQ(actual.tables, expected.tables);
  EXPECT_EQ(actual.shard_index, expected.shard_index);
  EXPECT_EQ(actual.shard_count, expected.shard_count);
  EXPECT_EQ(actual.jobs, expected.jobs);
  EXPECT_EQ(actual.rules->name, expected.rules->name);
  EXPECT_EQ(actual.compression.kind, expected.compression.kind);
  EXPECT_EQ(actual.compression.level, expected.compression.level);
  EXPECT_EQ(actual.progress, expected.progress);
  EXPECT_EQ(actual.quiet, expected.quiet);
  EXPECT_EQ(actual.verbose, expected.verbose);
  EXPECT_EQ(actual.load, expected.load);
  EXPECT_EQ(actual.load_steps, expected.load_steps);
  EXPECT_EQ(actual.replace, expected.replace);
  EXPECT_EQ(actual.resume, expected.resume);
  EXPECT_EQ(actual.load_range, expected.load_range);
  EXPECT_EQ(actual.space_check, expected.space_check);
  EXPECT_EQ(actual.reconnect_wait, expected.reconnect_wait);
  EXPECT_EQ(actual.verify, expected.verify);
  EXPECT_EQ(actual.foreign_keys, expected.foreign_keys);
  EXPECT_EQ(actual.table_names.as_options(), expected.table_names.as_options());
  EXPECT_EQ(actual.plan, expected.plan);
  EXPECT_EQ(actual.size, expected.size);
  EXPECT_EQ(actual.partitions, expected.partitions);
  EXPECT_EQ(actual.manifest, expected.manifest);
  EXPECT_EQ(actual.shard_directories, expected.shard_directories);
}

struct good_case {
  std::vector<std::string> args;
  void (*expect)(run_options& expected);  // changes the defaults into what args ask for
};

TEST(CommandLine, ReadsEveryOptionInEveryForm) {
  const time_zone utc("UTC");
  const std::vector<good_case> cases = {
      {{}, [](run_options&) {}},
      {{"-o", "d", "--manifest", "--shard", "1/2"},
       [](run_options& o) {
         o.directory = "d";
         o.manifest = true;
         o.shard_count = 2;
       }},
      // The directories may come before the options and after "--".
      {{"shard-1", "--combine", "-o", "all", "-t", "stock", "-j", "2", "-q", "--manifest",
        "--no-space-check", "--", "-shard-2"},
       [](run_options& o) {
         o.directory = "all";
         o.tables = tables_of({"stock"});
         o.jobs = 2;
         o.quiet = true;
         o.manifest = true;
         o.space_check = false;
         o.shard_directories = {"shard-1", "-shard-2"};
       }},
      {{"-o", "/data/x", "-w", "5", "-s", "42", "--now", "2024-01-01 00:00:00", "-t", "stock,item",
        "--shard", "2/3", "-j", "4", "--progress", "-q"},
       [](run_options& o) {
         o.directory = "/data/x";
         o.warehouses = 5;
         o.seed = 42U;
         o.now = std::time_t{1704067200};
         o.tables = tables_of({"item", "stock"});
         o.shard_index = 2;
         o.shard_count = 3;
         o.jobs = 4;
         o.progress = progress_mode::on;
         o.quiet = true;
       }},
      {{"--output-dir=/d", "--warehouses=100000", "--seed=18446744073709551615",
        "--now=2038-01-19 03:14:08", "--tables=order_line,warehouse", "--shard=100000/100000",
        "--jobs=1", "--no-progress", "--quiet"},
       [](run_options& o) {
         o.directory = "/d";
         o.warehouses = 100000;
         o.seed = UINT64_MAX;
         o.now = std::time_t{2147483648};  // past the 32-bit time_t
         o.tables = tables_of({"warehouse", "order_line"});
         o.shard_index = 100000;
         o.shard_count = 100000;
         o.jobs = 1;
         o.progress = progress_mode::off;
         o.quiet = true;
       }},
      {{"--output-dir", "rel/dir", "--warehouses", "1", "--seed", "0", "--now",
        "1970-01-01 00:00:00", "--tables",
        "warehouse,item,stock,district,customer,history,orders,new_orders,order_line", "--shard",
        "1/1", "--jobs", "1024", "--progress"},
       [](run_options& o) {
         o.directory = "rel/dir";
         o.warehouses = 1;
         o.seed = 0U;
         o.now = std::time_t{0};
         o.jobs = 1024;
         o.progress = progress_mode::on;
       }},
      {{"-o/d", "-w7", "-s7", "-tcustomer", "-j2", "--shard", "7/7"},
       [](run_options& o) {
         o.directory = "/d";
         o.warehouses = 7;
         o.seed = 7U;
         o.tables = tables_of({"customer"});
         o.shard_index = 7;
         o.shard_count = 7;
         o.jobs = 2;
       }},
      {{"--load", "postgresql://u@db1/tpcc", "--load-step", "rows,create", "--replace"},
       [](run_options& o) {
         o.load = "postgresql://u@db1/tpcc";
         o.load_steps = 0b011;
         o.replace = true;
       }},
      {{"--load=host=db1 dbname=tpcc", "--load-step=keys"},
       [](run_options& o) {
         o.load = "host=db1 dbname=tpcc";
         o.load_steps = 0b100;
       }},
      {{"--load", "sqlite:tpcc.db"}, [](run_options& o) { o.load = "sqlite:tpcc.db"; }},
      {{"--verify", "-o", "/d", "--compress", "gzip", "--compress-level", "6", "-s", "1", "--now",
        "1970-01-01 00:00:00"},
       [](run_options& o) {
         o.verify = true;
         o.directory = "/d";
         o.seed = 1U;
         o.now = std::time_t{0};
         o.compression = {tpccgen::compression::gzip, 6};
       }},
      {{"--load", "sqlite:t.db", "--foreign-keys", "no"},
       [](run_options& o) {
         o.load = "sqlite:t.db";
         o.foreign_keys = false;
       }},
      {{"--plan", "-w", "3"},
       [](run_options& o) {
         o.plan = true;
         o.warehouses = 3;
       }},
      {{"--load", "sqlite:t.db", "--foreign-keys=no", "--foreign-keys=yes"},
       [](run_options& o) { o.load = "sqlite:t.db"; }},
      {{"--verify", "-s", "1", "--now", "1970-01-01 00:00:00", "--load", "sqlite:x", "-t", "stock"},
       [](run_options& o) {
         o.verify = true;
         o.seed = 1U;
         o.now = std::time_t{0};
         o.load = "sqlite:x";
         o.tables = tables_of({"stock"});
       }},
      {{"--load", "sqlite:t.db", "--table-name", "orders=oorder", "--table-name=new_orders=new_order"},
       [](run_options& o) {
         o.load = "sqlite:t.db";
         o.table_names.rename("orders=oorder");
         o.table_names.rename("new_orders=new_order");
       }},
      {{"--load", "dbname=tpcc", "-w", "4", "--partitions", "4"},
       [](run_options& o) {
         o.load = "dbname=tpcc";
         o.warehouses = 4;
         o.partitions = 4;
       }},
      {{"--load", "postgresql:///tpcc", "--partitions=auto"},
       [](run_options& o) {
         o.load = "postgresql:///tpcc";
         o.partitions = tpccgen::k_auto_partitions;
       }},
      {{"--rules", "tpcc", "--compress", "zstd", "--compress-level", "3", "-v", "--no-space-check"},
       [](run_options& o) {
         o.rules = tpccgen::find_rule_set("tpcc");
         o.compression = {tpccgen::compression::zstd, 3};
         o.verbose = true;
         o.space_check = false;
       }},
      {{"--compress=gzip", "--verbose", "--size", "1GiB"},
       [](run_options& o) {
         o.compression = {tpccgen::compression::gzip, 1};
         o.verbose = true;
         o.size = "1GiB";
         o.warehouses = tpccgen::warehouses_within(std::uint64_t{1} << 30, o.tables, "basic",
                                                   tpccgen::compression::gzip,
                                                   tpccgen::k_max_warehouses);
       }},
      {{"--load", "mysql://u@h/d", "--load-step", "rows", "--resume", "--load-range", "3",
        "--reconnect-wait=0"},
       [](run_options& o) {
         o.load = "mysql://u@h/d";
         o.load_steps = 0b010;
         o.resume = true;
         o.load_range = 3;
         o.reconnect_wait = 0;
       }},
  };
  for (const good_case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.args));
    const parse_outcome outcome = parse(test.args);
    EXPECT_EQ(outcome.status, -1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    run_options expected;
    test.expect(expected);
    expect_options(outcome.options, expected);
  }

  // With no options a run is the plain run.
  const run_options plain = parse({}).options;
  EXPECT_EQ(plain.directory,
            "/home/marvo/Desktop/tallowmere/src/test/performance_test/table_data/");
  EXPECT_EQ(plain.warehouses, 20);
  EXPECT_FALSE(plain.seed.has_value());
  EXPECT_FALSE(plain.now.has_value());
  EXPECT_TRUE(plain.tables.all());
  EXPECT_EQ(plain.shard_index, 1);
  EXPECT_EQ(plain.shard_count, 1);
  EXPECT_EQ(plain.jobs, 0);
  EXPECT_EQ(plain.progress, progress_mode::automatic);
  EXPECT_FALSE(plain.quiet);
}

struct bad_case {
  std::vector<std::string> args;
  std::string option;   // the option the message must name
  std::string accepts;  // a part of what the message must say the option accepts
};

// Each bad command line exits 2 with "tpccgen: <option>: <what it accepts>" and a hint.
void expect_usage_error(const bad_case& test) {
  SCOPED_TRACE(::testing::PrintToString(test.args));
  const parse_outcome outcome = parse(test.args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  const std::vector<std::string> lines = cli_test::split_lines(outcome.err);
  ASSERT_EQ(lines.size(), 2U) << outcome.err;
  EXPECT_EQ(lines[0].rfind("tpccgen: ", 0), 0U) << lines[0];
  EXPECT_NE(lines[0].find(test.option), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(test.accepts), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("--help"), std::string::npos) << lines[1];
  EXPECT_EQ(outcome.err.back(), '\n');
}

TEST(CommandLine, RejectsBadValuesNamingTheOption) {
  const time_zone utc("UTC");
  const std::string w = "--warehouses";
  const std::string j = "--jobs";
  const std::string s = "--seed";
  const std::string t = "--tables";
  const std::string shard = "--shard";
  const std::string now = "--now";
  const std::vector<bad_case> cases = {
      // missing values
      {{"-w"}, w, ""},
      {{"--warehouses"}, w, ""},
      {{"-s"}, s, ""},
      {{"--now"}, now, ""},
      {{"-t"}, t, ""},
      {{"--shard"}, shard, ""},
      {{"-j"}, j, ""},
      {{"-o"}, "--output-dir", ""},
      // numbers read strictly
      {{"-w", ""}, w, "100000"},
      {{"-w", "abc"}, w, "100000"},
      {{"-w", "2x"}, w, "100000"},
      {{"-w", "-1"}, w, "100000"},
      {{"-w", "+3"}, w, "100000"},
      {{"-w", " 3"}, w, "100000"},
      {{"-w", "3 "}, w, "100000"},
      {{"-w", "1.5"}, w, "100000"},
      {{"-w", "0"}, w, "100000"},
      {{"-w", "100001"}, w, "100000"},
      {{"-w", "2147483648"}, w, "100000"},
      {{"-w", "18446744073709551616"}, w, "100000"},
      {{"--warehouses=0"}, w, "100000"},
      {{"-j", "0"}, j, ""},
      {{"-j", "-1"}, j, ""},
      {{"-j", "2x"}, j, ""},
      {{"-j", ""}, j, ""},
      {{"-j", "2147483648"}, j, ""},
      {{"-s", "-1"}, s, "18446744073709551615"},
      {{"-s", "18446744073709551616"}, s, "18446744073709551615"},
      {{"-s", "99999999999999999999999"}, s, "18446744073709551615"},
      {{"-s", "0x10"}, s, "18446744073709551615"},
      {{"-s", ""}, s, "18446744073709551615"},
      {{"-s", "12a"}, s, "18446744073709551615"},
      // times that are malformed or do not exist
      {{"--now", ""}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01T00:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-1-01 00:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01 00:00:00 "}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01 00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2026-02-30 00:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2025-02-29 12:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-13-01 00:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-00-10 00:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-00 00:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01 24:00:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01 00:60:00"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "2024-01-01 00:00:60"}, now, "YYYY-MM-DD HH:MM:SS"},
      {{"--now", "1969-12-31 23:59:59"}, now, "YYYY-MM-DD HH:MM:SS"},
      // unknown options and stray arguments
      {{"--bogus"}, "--bogus", ""},
      {{"-x"}, "-x", ""},
      {{"-w", "2", "stray"}, "stray", ""},
      // tables
      {{"-t", "nope"}, t, "order_line"},
      {{"-t", "stock,nope"}, t, "order_line"},
      {{"-t", "Stock"}, t, "order_line"},
      {{"-t", ""}, t, "order_line"},
      {{"-t", "stock,"}, t, "order_line"},
      {{"-t", ",stock"}, t, "order_line"},
      {{"-t", "stock,,item"}, t, "order_line"},
      {{"-t", "stock, item"}, t, "order_line"},
      // shards: 1 <= I <= N <= W
      {{"--shard", "0/3"}, shard, "I/N"},
      {{"--shard", "4/3"}, shard, "I/N"},
      {{"--shard", "1/0"}, shard, "I/N"},
      {{"--shard", "a/b"}, shard, "I/N"},
      {{"--shard", "1/"}, shard, "I/N"},
      {{"--shard", "/3"}, shard, "I/N"},
      {{"--shard", "3/2"}, shard, "I/N"},
      {{"--shard", "1"}, shard, "I/N"},
      {{"--shard", ""}, shard, "I/N"},
      {{"--shard", "1/2/3"}, shard, "I/N"},
      {{"--shard", "-1/3"}, shard, "I/N"},
      {{"--shard", "1/2147483648"}, shard, "I/N"},
      {{"-w", "2", "--shard", "1/3"}, shard, "I/N"},
      {{"--shard", "3/3", "-w", "2"}, shard, "I/N"},
      {{"--shard", "1/21"}, shard, "I/N"},  // more shards than the default 20 warehouses
      // the direct load: a known kind of target, its own options only with it
      {{"--load", "ftp://x"}, "--load", "postgresql://"},
      {{"--load", "tpcc.db"}, "--load", "sqlite:PATH"},
      {{"--load", "sqlite:"}, "--load", "sqlite:PATH"},
      {{"--load", "sqlite:x", "--load-step", "rows,index"}, "--load-step", "create, rows, keys"},
      {{"--load", "sqlite:x", "--load-step", ""}, "--load-step", "create, rows, keys"},
      {{"--load-step", "rows"}, "--load-step", "--load TARGET"},
      // a create step apart from the rows records the seed and clock every rows step repeats
      {{"--load", "sqlite:x", "--load-step", "create", "-s", "1"}, "--load-step", "add --seed and --now"},
      {{"--load", "sqlite:x", "--load-step", "create", "--now", "2024-01-01 00:00:00"},
       "--load-step", "add --seed and --now"},
      {{"--load", "sqlite:x", "--load-step", "create,rows", "--shard", "1/2", "-s", "1"},
       "--load-step", "add --seed and --now"},
      {{"--replace"}, "--replace", "--load TARGET"},
      {{"--foreign-keys", "no"}, "--foreign-keys", "--load TARGET"},
      {{"--load", "sqlite:x", "--foreign-keys", "off"}, "--foreign-keys", "yes or no"},
      {{"--load", "sqlite:x", "--foreign-keys", ""}, "--foreign-keys", "yes or no"},
      {{"--table-name", "orders=oorder"}, "--table-name", "--load TARGET"},
      {{"--load", "sqlite:x", "--table-name", "nope=x"}, "--table-name", "no table 'nope'"},
      {{"--load", "sqlite:x", "--table-name", "orders=stock"}, "--table-name", "stock table"},
      {{"--load", "sqlite:x", "--table-name", "orders=a", "--table-name", "orders=b"},
       "--table-name",
       "renamed twice"},
      {{"--load", "sqlite:x", "--table-name", "orders=x;y"}, "--table-name", "letters, digits"},
      {{"--verify", "-s", "1", "--now", "2024-01-01 00:00:00", "--load", "sqlite:x", "--table-name",
        "orders=oorder"},
       "--table-name",
       "own names"},
      {{"--partitions", "2"}, "--partitions", "--load TARGET"},
      {{"--load", "dbname=x", "--partitions", "0"}, "--partitions", "auto or a whole number from 1 to 256"},
      {{"--load", "dbname=x", "--partitions", "257"}, "--partitions", "from 1 to 256, got '257'"},
      {{"--load", "dbname=x", "-w", "3", "--partitions", "4"}, "--partitions", "W = 3, got 4"},
      {{"--load", "mysql://u@h/d", "--partitions", "2"}, "--partitions", "InnoDB"},
      {{"--load", "sqlite:x", "--partitions", "2"}, "--partitions", "SQLite has no partitioned"},
      {{"--verify", "-s", "1", "--now", "2024-01-01 00:00:00", "--load", "dbname=x", "--partitions",
        "2"},
       "--partitions",
       "it loads nothing"},
      {{"--load", "sqlite:x", "-o", "/tmp"}, "--output-dir", "with --load"},
      {{"--load", "sqlite:x", "-t", "stock"}, "--tables", "with --load"},
      // --verify reads a directory's files, not standard output
      {{"--verify", "-s", "1", "--now", "2024-01-01 00:00:00", "-o", "-", "-t", "stock"},
       "--verify", "name the directory with -o"},
      {{"--verify", "--now", "2024-01-01 00:00:00", "-o", "/d"}, "--verify", "needs --seed and --now"},
      {{"--verify", "-s", "1", "-o", "/d"}, "--verify", "needs --seed and --now"},
      {{"--verify", "-s", "1", "--now", "2024-01-01 00:00:00", "--load", "sqlite:x", "--replace"},
       "--replace", "it loads nothing"},
      {{"--verify", "-s", "1", "--now", "2024-01-01 00:00:00", "--load", "sqlite:x", "-o", "/d"},
       "--output-dir", "with --load"},
      {{"--plan", "--verify", "-s", "1", "--now", "2024-01-01 00:00:00"}, "--plan", "choose one"},
      // --size: a number and its unit, strictly, in place of -w
      {{"--size", "100"}, "--size", "a number and its unit"},
      {{"--size", "100gb"}, "--size", "a number and its unit"},
      {{"--size", "100 GB"}, "--size", "a number and its unit"},
      {{"--size", "100GBs"}, "--size", "a number and its unit"},
      {{"--size", "10PB"}, "--size", "a number and its unit"},
      {{"--size", "GB"}, "--size", "a number and its unit"},
      {{"--size", "1.GB"}, "--size", "a number and its unit"},
      {{"--size", ".5GB"}, "--size", "a number and its unit"},
      {{"--size", "1.2.3GB"}, "--size", "a number and its unit"},
      {{"--size", "-5GB"}, "--size", "a number and its unit"},
      {{"--size", "5000000000TiB"}, "--size", "a number and its unit"},
      {{"--size", ""}, "--size", "a number and its unit"},
      {{"--size", "1GB", "-w", "5"}, "--size", "takes the place of -w"},
      {{"-w", "5", "--size", "1GB"}, "--size", "takes the place of -w"},
      {{"--size", "70MB"}, "--size", "less than the files of one warehouse (about 73 MB)"},
      {{"--size", "7TB"}, "--size", "more than the files of the most warehouses, 100000"},
      {{"--size", "1GB", "--shard", "20/20"}, "--shard", "N <= W"},
      // --combine: the shards' directories and -o, its settings from their manifests
      {{"--combine", "-o", "all"}, "--combine", "the shards' directories"},
      {{"--combine", "shard-1"}, "--combine", "needs -o DIR"},
      {{"--combine", "-o", "-", "shard-1"}, "--combine", "needs -o DIR"},
      {{"--combine", "-o", "all", ""}, "--combine", "expected a directory, got ''"},
      {{"--combine", "-o", "all", "-s", "1", "shard-1"}, s, "from the shards' manifests"},
      {{"--combine", "-o", "all", "--load", "sqlite:x", "shard-1"}, "--load", "from the shards'"},
      {{"-o", "all", "shard-1"}, "shard-1", "directories of --combine"},
      {{"--manifest", "--load", "sqlite:x"}, "--manifest", "a load writes no files"},
      {{"--manifest", "-o", "-", "-t", "stock"}, "--manifest", "standard output"},
      {{"--manifest", "--plan"}, "--manifest", "writes nothing"},
  };
  for (const bad_case& test : cases) expect_usage_error(test);
}

TEST(CommandLine, NowIsLocalTimeThatExists) {
  const time_zone new_york("America/New_York");
  // 02:00 to 03:00 on 10 March 2024 does not happen in New York.
  expect_usage_error({{"--now", "2024-03-10 02:30:00"}, "--now", "YYYY-MM-DD HH:MM:SS"});

  parse_outcome outcome = parse({"--now", "2024-03-10 03:30:00"});
  EXPECT_EQ(outcome.status, -1) << outcome.err;
  EXPECT_EQ(outcome.options.now, std::time_t{1710055800});  // 07:30 UTC, daylight time

  outcome = parse({"--now", "2024-01-01 00:00:00"});
  EXPECT_EQ(outcome.status, -1) << outcome.err;
  EXPECT_EQ(outcome.options.now, std::time_t{1704085200});  // 05:00 UTC, standard time

  // 01:30 on 3 November 2024 happens twice; either instant is that local time.
  outcome = parse({"--now", "2024-11-03 01:30:00"});
  EXPECT_EQ(outcome.status, -1) << outcome.err;
  ASSERT_TRUE(outcome.options.now.has_value());
  EXPECT_TRUE(*outcome.options.now == 1730611800 || *outcome.options.now == 1730615400)
      << *outcome.options.now;
}

TEST(CommandLine, SizeIsANumberAndItsUnitInPowersOf1000Or1024) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"1B", 1},
      {"1kB", 1000},
      {"1.5GB", 1500000000},
      {"100GB", 100000000000},
      {"3TB", 3000000000000},
      {"1KiB", 1024},
      {"0.5MiB", 524288},
      {"1GiB", 1073741824},
      {"2TiB", 2199023255552},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(tpccgen::parse_byte_size(text), bytes) << text;
}

struct size_case {
  std::vector<std::string> options;  // beside --size
  int warehouses;                    // a W whose files --size is set to, to the byte
};

// --size of exactly W's files picks W, one byte less picks W - 1 (or is refused below one
// warehouse), for the tables, rules and compression the run chooses.
TEST(CommandLine, SizeChoosesTheMostWarehousesWhoseFilesFit) {
  const std::vector<size_case> cases = {
      {{}, 1},
      {{}, 2},
      {{"--rules", "tpcc", "--compress", "zstd", "-t", "stock,order_line"}, 37},
      {{"--compress", "gzip", "--shard", "3/4"}, 12},
      {{"--load", "sqlite:t.db"}, 20},
      {{"-t", "item,warehouse"}, 100000},
  };
  for (const size_case& test : cases) {
    parse_outcome chosen = parse(test.options);
    ASSERT_EQ(chosen.status, -1) << chosen.err;
    const run_options& o = chosen.options;
    const std::uint64_t bytes = tpccgen::estimated_files_bytes(o.tables, o.rules->name,
                                                               o.compression.kind, 1, test.warehouses);
    for (const std::uint64_t size : {bytes, bytes - 1}) {
      std::vector<std::string> args = test.options;
      args.insert(args.end(), {"--size", std::to_string(size) + "B"});
      SCOPED_TRACE(::testing::PrintToString(args));
      const parse_outcome outcome = parse(args);
      const int expected = size == bytes ? test.warehouses : test.warehouses - 1;
      if (expected == 0) {
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("less than the files of one warehouse"), std::string::npos)
            << outcome.err;
      } else {
        EXPECT_EQ(outcome.status, -1) << outcome.err;
        EXPECT_EQ(outcome.options.warehouses, expected);
        EXPECT_EQ(outcome.options.size, std::to_string(size) + "B");
      }
    }
  }
}

TEST(CommandLine, HelpAndVersionExitZero) {
  parse_outcome outcome = parse({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  for (const char* option : {"-o, --output-dir", "-w, --warehouses", "-s, --seed", "--now",
                             "-t, --tables", "--shard", "-j, --jobs", "--progress", "--no-progress",
                             "-q, --quiet", "-h, --help", "-V, --version"}) {
    EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(outcome.out.find("[default: 20]"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(tpccgen::k_default_directory), std::string::npos);

  outcome = parse({"-V"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, std::string("tpccgen ") + TPCCGEN_VERSION + "\n");
}

// Shard ranges for every shard of a split: contiguous, in order, covering 1..W, sizes
// within one of each other, and no overflow in W * I at the largest W.
TEST(ShardWarehouses, SplitsIntoContiguousEvenRanges) {
  const std::vector<int> sizes = {1, 2, 3, 7, 10, 20, 99, 1000, 99999, 100000};
  for (const int warehouses : sizes) {
    std::vector<int> counts = {1, 2, 3, 7, 10, 13, warehouses / 2, warehouses - 1, warehouses};
    for (const int count : counts) {
      if (count < 1 || count > warehouses) continue;
      SCOPED_TRACE("W = " + std::to_string(warehouses) + ", N = " + std::to_string(count));
      int next = 1;
      int smallest = warehouses;
      int largest = 0;
      int mistakes = 0;
      for (int index = 1; index <= count && mistakes < 5; ++index) {
        const tpccgen::warehouse_span span = tpccgen::shard_warehouses(warehouses, index, count);
        if (span.first != next || span.last < span.first) {
          ADD_FAILURE() << "shard " << index << " is " << span.first << ".." << span.last
                        << ", expected to start at " << next;
          ++mistakes;
        }
        smallest = std::min(smallest, span.last - span.first + 1);
        largest = std::max(largest, span.last - span.first + 1);
        next = span.last + 1;
      }
      EXPECT_EQ(next, warehouses + 1);
      EXPECT_LE(largest - smallest, 1);
      EXPECT_GE(smallest, 1);
    }
  }
}

// A bad option through the binary: exit 2, nothing on stdout, and the output directory left
// exactly as it was.
TEST(CommandLineBinary, BadOptionTouchesNoFile) {
  const std::vector<std::vector<std::string>> cases = {
      {"-w", "0"},
      {"-w", "2x"},
      {"--shard", "3/2"},
      {"-w", "2", "--shard", "1/3"},
      {"-t", "stock,nope"},
      {"--now", "2026-02-30 00:00:00"},
      {"-j", "0"},
      {"-s", "-1"},
      {"--bogus"},
      {"stray"},
      {"-w"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const cli_test::temp_dir dir;
    const std::string old_text = "w_id\nold\n";
    cli_test::write_file(dir / "warehouse.csv", old_text);
    std::vector<std::string> command = {"-o", dir.str()};
    command.insert(command.end(), args.begin(), args.end());
    const cli_test::program_result result = cli_test::run_tpccgen(command);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("tpccgen: ", 0), 0U) << result.err;
    EXPECT_EQ(cli_test::split_lines(result.err).size(), 2U) << result.err;
    EXPECT_EQ(cli_test::list_dir(dir.path()), std::vector<std::string>{"warehouse.csv"});
    EXPECT_EQ(cli_test::read_file(dir / "warehouse.csv"), old_text);
  }
}

TEST(CommandLineBinary, HelpAndVersionWriteNoFile) {
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(option);
    const cli_test::temp_dir dir;
    const cli_test::program_result result = cli_test::run_tpccgen({"-o", dir.str(), option});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("tpccgen"), std::string::npos);
    EXPECT_TRUE(cli_test::list_dir(dir.path()).empty());
  }
}

// Faults of the messages themselves: an option given a value it does not take is named as it
// was meant, a control character in a value is shown as an escape and keeps the message on one
// line, and the earliest --now that exists east of UTC is said to be the UTC epoch.
TEST(CommandLineBinary, UsageMessagesNameTheOptionOnOneLine) {
  struct message_case {
    std::vector<std::string> args;
    std::string zone;
    std::string first_line;
  };
  const std::vector<message_case> cases = {
      {{"--progress=yes"}, "UTC", "tpccgen: --progress: takes no value, got '--progress=yes'"},
      {{"--quiet=1"}, "UTC", "tpccgen: -q/--quiet: takes no value, got '--quiet=1'"},
      {{"-w", "2\nx"},
       "UTC",
       "tpccgen: -w/--warehouses: expected a whole number from 1 to 100000, got '2\\nx'"},
      {{"-t", "stock\x02"}, "UTC", "tpccgen: -t/--tables: unknown table 'stock\\x02'"},
      {{"--now", "1970-01-01 00:00:00"},
       "Asia/Tokyo",
       "tpccgen: --now: expected a local time \"YYYY-MM-DD HH:MM:SS\" that exists in this time "
       "zone, from 1970-01-01 00:00:00 UTC to the end of 9998, got '1970-01-01 00:00:00'"},
  };
  for (const message_case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.args));
    std::vector<std::string> argv{cli_test::k_binary};
    argv.insert(argv.end(), test.args.begin(), test.args.end());
    const cli_test::program_result result = cli_test::run_command(argv, {"TZ=" + test.zone});
    EXPECT_EQ(result.status, 2);
    const std::vector<std::string> lines = cli_test::split_lines(result.err);
    ASSERT_EQ(lines.size(), 2U) << result.err;
    EXPECT_EQ(lines[0].substr(0, test.first_line.size()), test.first_line);
  }
}

TEST(CommandLineBinary, HelpAndVersionThatCannotBeWrittenFail) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const cli_test::program_result result = cli_test::run_command(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", cli_test::k_binary, option});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tpccgen: stdout: No space left on device\n");
  }
}

}  // namespace
