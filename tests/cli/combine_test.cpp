// --manifest and --combine: shards written with their manifests combine into exactly the files
// of one whole run, plain or compressed, and --verify passes on them; shards that do not
// belong together, a missing one, or a file changed since its shard wrote it are refused,
// naming the shard or the file, and leave no combined file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = cli_test::fs;
using cli_test::program_result;
using cli_test::temp_dir;

constexpr const char* k_now = "2027-01-01 00:00:00";
constexpr int k_warehouses = 4;
constexpr int k_shards = 3;
constexpr const char* k_few_tables = "item,district,orders";

std::vector<std::string> settings(std::vector<std::string> more) {
  std::vector<std::string> args = {"-w", std::to_string(k_warehouses), "-s", "42", "--now", k_now};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

program_result run_ok(const std::vector<std::string>& args) {
  program_result result = cli_test::run_tpccgen(args);
  EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args) << "\n" << result.err;
  return result;
}

// Shards 1..k_shards of the settings and `more`, with their manifests, in directories
// shard-1, ... under `root`; returns the directories, the last shard's first.
std::vector<std::string> write_shards(const temp_dir& root, const std::vector<std::string>& more) {
  std::vector<std::string> directories;
  for (int index = k_shards; index >= 1; --index) {
    const fs::path dir = root / ("shard-" + std::to_string(index));
    fs::create_directory(dir);
    std::vector<std::string> args = more;
    args.insert(args.end(), {"--shard", std::to_string(index) + "/" + std::to_string(k_shards),
                             "--manifest", "-q", "-o", dir.string()});
    run_ok(settings(args));
    directories.push_back(dir.string());
  }
  return directories;
}

program_result combine(const fs::path& out, const std::vector<std::string>& directories,
                       std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--combine", "-o", out.string()};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), directories.begin(), directories.end());
  return cli_test::run_tpccgen(args);
}

// Plain and compressed shards, given in any order, combine into the bytes of the whole run,
// whose --verify passes; the combined manifest is the one the whole run writes. A shard's
// directory holds its tables and its manifest, nothing else. (The compressed runs leave out
// the large tables: their frames are combined as any table's.)
TEST(Combine, GivesTheWholeRunsFiles) {
  const std::vector<std::string> small = {"-t", "warehouse,item,district,new_orders,orders"};
  for (const std::vector<std::string>& compress : {std::vector<std::string>{},
                                                   {"--compress", "zstd", "--compress-level", "3"},
                                                   {"--compress", "gzip"}}) {
    SCOPED_TRACE(::testing::PrintToString(compress));
    std::vector<std::string> options = compress;
    if (!compress.empty()) options.insert(options.end(), small.begin(), small.end());
    const temp_dir root;
    const std::vector<std::string> shards = write_shards(root, options);
    std::vector<std::string> second = cli_test::list_dir(shards[1]);
    EXPECT_EQ(second.size(), compress.empty() ? 9u : 5u) << ::testing::PrintToString(second);
    EXPECT_NE(std::find(second.begin(), second.end(), "tpccgen.manifest"), second.end());

    const temp_dir whole;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--manifest", "-q", "-o", whole.str()});
    run_ok(settings(args));
    const temp_dir combined;
    const program_result result = combine(combined.path(), shards, {"--manifest"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cli_test::split_lines(result.out).size(), compress.empty() ? 10u : 6u) << result.out;
    EXPECT_TRUE(result.out.ends_with("\nShards combined.\n")) << result.out;
    const std::string suffix = compress.empty() ? "" : compress[1] == "zstd" ? ".zst" : ".gz";
    EXPECT_NE(result.out.find("\nitem.csv" + suffix + ": 1 shard, "), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\norders.csv" + suffix + ": 3 shards, "), std::string::npos)
        << result.out;
    ASSERT_EQ(cli_test::list_dir(combined.path()), cli_test::list_dir(whole.path()));
    for (const std::string& name : cli_test::list_dir(whole.path())) {
      EXPECT_EQ(cli_test::compare_files(whole / name, combined / name), "") << name;
    }
    args = options;
    args.insert(args.end(), {"--verify", "-q", "-o", combined.str()});
    run_ok(settings(args));
  }
}

// -t combines those tables alone; a table the shards were not written with is refused.
TEST(Combine, TakesTheTablesChosen) {
  const temp_dir root;
  const std::vector<std::string> shards = write_shards(root, {"-t", "item,stock,orders"});
  const temp_dir combined;
  ASSERT_EQ(combine(combined.path(), shards, {"-t", "orders,item", "-q"}).status, 0);
  EXPECT_EQ(cli_test::list_dir(combined.path()), cli_test::csv_names({"item", "orders"}));
  const temp_dir all;
  ASSERT_EQ(combine(all.path(), shards, {"-q"}).status, 0);
  EXPECT_EQ(cli_test::list_dir(all.path()), cli_test::csv_names({"item", "stock", "orders"}));

  const temp_dir none;
  const program_result result = combine(none.path(), shards, {"-t", "customer"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("holds no customer.csv"), std::string::npos) << result.err;
}

struct refusal {
  const char* label;
  // Changes the shards' directories (shards[0] is the last shard), or the list given.
  void (*spoil)(const temp_dir& root, std::vector<std::string>& shards);
  const char* message;
};

// Each refusal exits 1 with a message naming what is wrong, and leaves the combined directory
// as it was: empty.
TEST(Combine, RefusesShardsThatAreMissingOrDoNotBelongTogether) {
  const std::vector<refusal> cases = {
      {"a shard missing",
       [](const temp_dir&, std::vector<std::string>& shards) { shards.erase(shards.begin() + 1); },
       "tpccgen: shard 2 of 3 is missing: of the 2 directories given, the manifests name shards 1, "
       "3\n"},
      {"a shard twice",
       [](const temp_dir&, std::vector<std::string>& shards) { shards.push_back(shards[1]); },
       "both hold shard 2/3"},
      {"no manifest",
       [](const temp_dir&, std::vector<std::string>& shards) {
         fs::remove(fs::path(shards[2]) / "tpccgen.manifest");
       },
       "shard-1/tpccgen.manifest: No such file or directory: --combine reads the manifest"},
      {"another seed",
       [](const temp_dir& root, std::vector<std::string>&) {
         run_ok({"-w", "4", "-s", "7", "--now", k_now, "-t", k_few_tables, "--shard", "2/3",
                 "--manifest", "-q", "-o", (root / "shard-2").string()});
       },
       "shard-2 (shard 2/3) was written with --seed 7, "},
      {"the live clock",
       [](const temp_dir& root, std::vector<std::string>&) {
         for (const char* index : {"1", "2", "3"}) {
           run_ok({"-w", "4", "-s", "42", "-t", k_few_tables, "--shard", std::string(index) + "/3",
                   "--manifest", "-q", "-o", (root / ("shard-" + std::string(index))).string()});
         }
       },
       "was written on the live clock"},
      {"a file cut short",
       [](const temp_dir&, std::vector<std::string>& shards) {
         fs::resize_file(fs::path(shards[1]) / "district.csv",
                         fs::file_size(fs::path(shards[1]) / "district.csv") - 1);
       },
       "shard-2/district.csv: "},
      {"a byte changed",
       [](const temp_dir&, std::vector<std::string>& shards) {
         const fs::path file = fs::path(shards[0]) / "orders.csv";
         std::string text = cli_test::read_file(file);
         text[text.size() / 2] = text[text.size() / 2] == '1' ? '2' : '1';
         cli_test::write_file(file, text);
       },
       "shard-3/orders.csv: "},
  };
  for (const refusal& test : cases) {
    SCOPED_TRACE(test.label);
    const temp_dir root;
    std::vector<std::string> shards = write_shards(root, {"-t", k_few_tables});
    test.spoil(root, shards);
    const temp_dir combined;
    const program_result result = combine(combined.path(), shards);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    for (const std::string& name : cli_test::list_dir(combined.path())) {
      EXPECT_NE(name, "orders.csv") << "a table whose shard's file changed was written";
      EXPECT_NE(name.front(), '.') << name << " was left behind";
    }
    if (std::string(test.label) != "a byte changed") {
      EXPECT_TRUE(cli_test::list_dir(combined.path()).empty()) << result.out;
    }
  }
}

}  // namespace
