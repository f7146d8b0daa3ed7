// Output is frozen: for a given set of options the files' bytes never change from one version to
// the next, because users keep seeds. These digests were taken from the released program; a
// change that alters one of them is a defect, and a new behaviour needs a new option instead.
#include <gtest/gtest.h>

#include <map>

#include "run_program.h"

namespace cli_test {
namespace {

struct frozen_run {
  std::vector<std::string> args;
  std::map<std::string, std::string> sha256;  // file name -> digest
};

const frozen_run k_frozen_runs[] = {
    {{"-w", "1", "-s", "42", "--now", "2027-01-01 00:00:00"},
     {
         {"customer.csv", "a9359860a4964dc143d906e76aedd29b6f9bb8791fb939dbeb8837a9e1e77661"},
         {"district.csv", "290fd7b512c50f66c087ab59b63768b155b2aa87fba4fc5b4a437f68f579e50f"},
         {"history.csv", "d5627ff76b34ddecad71548c9648759344809e956369b69f81465dc5fe05573c"},
         {"item.csv", "7a4929188afb7b352507871f63094d39050b062b730d148e46c2b094e7cbd0a7"},
         {"new_orders.csv", "13b6cdf66633b9659372c496aab4c854d62a8f231afd2659cccefe1bced515c3"},
         {"order_line.csv", "8e69144bcfd30c3822ac574cb8e37e0e8766d404c21d42bd0c1faa204175c2c6"},
         {"orders.csv", "f038960d9c3621bfcb21d69c5a71b363ab0552c4b8d8383953ce9d9c4c591d18"},
         {"stock.csv", "ea1c11e20ce403bfbd28ecc4759f76e6e24704ac5d05e10440b7d6afffba3074"},
         {"warehouse.csv", "8670db0447d727003197d59d77708611d9abc8ea1611943a0237ac3f2e93cc4e"},
     }},
    // A middle shard: its credit coins start part-way through the rand() sequence.
    {{"-w", "3", "--shard", "2/3", "-s", "7", "--now", "2027-06-30 12:34:56"},
     {
         {"customer.csv", "b2b3b7bbed19d8d7f511b6c6281ad042a3f6ca4085ae5fc076c5234b6c55d9e3"},
         {"district.csv", "7ff159ee70a7b00acb9376c9f561482d623f555263c11fa18d3a3ad3b52332a6"},
         {"history.csv", "c0da402097e3d7719b2d6b72af431a962abb6ae499576c5f1519adac5c0984ea"},
         {"new_orders.csv", "e89f05757d4d68057e1f3bc19bd6cf16de226d24c2ffbdc310cc96c4a292f2e9"},
         {"order_line.csv", "1ce5e90ba45a40b8ae2a75bd30cffc3b046e84c9dd4012def7fdde3b33555a33"},
         {"orders.csv", "d7cbbff9b1a1c0b8c01ab9db1e096e717919959f7dadbe96001a2a5781588602"},
         {"stock.csv", "dec84b073aede06dfb3ec4e66901fc31c42e508dcbac3bac34a390e7dc719f65"},
         {"warehouse.csv", "5eb12453aa18cf3fcea1a49ca865ba9fb7a262aeb8f6dd542c30cd49016c4850"},
     }},
    // The benchmark population: its own value rules, NULLs and fixed decimals.
    {{"-w", "2", "--rules", "tpcc", "-s", "42", "--now", "2027-01-01 00:00:00"},
     {
         {"customer.csv", "b2f254e1c7d0a6361875da201055ee104d152f59eed7ad616feb110d55abdd7e"},
         {"district.csv", "3121913d8b45a70b6a9c39f58471317d3255d6f2dbbe8c71641d0d08ae502140"},
         {"history.csv", "0af22481264fb9dd368eda4fc57c95c5238a1974d4b691fe9cdb7b006e2565bf"},
         {"item.csv", "2b343325f53197d44225e567634a11a07ad6da9e6c980ca338908f880c746133"},
         {"new_orders.csv", "be2fdfcf92d1a5b21498a2e254f69668a9a1ad64e52e43131446e02d0da7ecbf"},
         {"order_line.csv", "65fe1d89cdcc8b1747434c661c8af14beaa677719e8413348115fcf833bcf89b"},
         {"orders.csv", "db7695d827ffe228ae6cf4cd9eff9780d0b0c5fe3abf20e2268083525260ca60"},
         {"stock.csv", "f9e493eb298d9fc2e7f648ceced698c84ba13d47cb6f7cad09965276a1d432b0"},
         {"warehouse.csv", "c2293cbc07f3bb73300c55a6204a229c25cd51d025999cd4b081d874dbf78c5d"},
     }},
};

// file name -> digest, for every file in `directory`.
std::map<std::string, std::string> digests(const temp_dir& directory) {
  const program_result sums =
      run_command({"sh", "-c", "cd " + shell_quote(directory.str()) + " && sha256sum *"});
  EXPECT_EQ(sums.status, 0) << sums.err;
  std::map<std::string, std::string> result;
  for (const std::string& line : split_lines(sums.out)) {
    result[line.substr(66)] = line.substr(0, 64);
  }
  return result;
}

TEST(FrozenOutput, FilesKeepTheirBytesAtEveryJobCount) {
  for (const frozen_run& run : k_frozen_runs) {
    for (const char* jobs : {"1", "4"}) {
      temp_dir directory;
      std::vector<std::string> args = run.args;
      args.insert(args.end(), {"-q", "-o", directory.str(), "-j", jobs});
      const program_result result = run_tpccgen(args);
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(digests(directory), run.sha256) << "tpccgen " << ::testing::PrintToString(args);
    }
  }
}

}  // namespace
}  // namespace cli_test
