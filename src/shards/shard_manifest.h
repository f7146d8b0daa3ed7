// A shard's manifest: a small text file that a run asked for it (--manifest) writes beside its
// table files once every one of them is complete, saying which shard of which data set they
// are (the settings that fix their rows) and what each file's bytes are. It is how the shards'
// files, which carry no record of their own, tell --combine that they belong together and are
// whole. One "name value" line per setting, then one line per file, in the tables' order:
//
//   tpccgen shard manifest 1
//   seed 42
//   now 2027-01-01 00:00:00 +0000
//   warehouses 40
//   rules basic
//   compress zstd
//   shard 3/8
//   file warehouse.csv.zst 1234 0a1b2c3d
//
// Plain values and functions; any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/file_digest.h"

namespace tpccgen {

// The manifest's name in a shard's directory.
inline constexpr const char* k_manifest_name = "tpccgen.manifest";

struct manifest_file {
  std::string name;  // "stock.csv.zst"
  file_digest digest;
};

struct shard_manifest {
  std::string seed;
  // The clock every date was drawn from, in local time with its offset from UTC: the pinned
  // --now, or "live from " and the second a run on the live clock started.
  std::string now;
  int warehouses = 1;
  std::string rules = "basic";
  std::string compress = "none";
  int shard_index = 1;
  int shard_count = 1;
  std::vector<manifest_file> files;  // in the tables' order

  // The file of that name, or null.
  const manifest_file* file(std::string_view name) const;
};

// `clock` as a manifest's now: "2027-01-01 00:00:00 +0100" in local time, after "live from "
// when the clock was live.
std::string manifest_clock(std::time_t clock, bool live);
// Whether a manifest's now is a live clock's.
bool is_live_clock(const std::string& now);

// The manifest as its file holds it.
std::string manifest_text(const shard_manifest& manifest);
// Writes `manifest` into `directory` as an atomic file. Throws file_error.
void write_manifest(const std::string& directory, const shard_manifest& manifest);
// Reads a manifest's text; throws std::runtime_error "<path>: line N: <what is wrong>" when it
// is not one.
shard_manifest parse_manifest(std::string_view text, const std::string& path);

// The first setting that fixes the rows, or the shard count, in which `other` differs from
// `first`: each one's as an option, "--seed 42" and "--seed 7" ("--shard 1/8" and
// "--shard 2/6" for the count); nullopt when none differs. The shard index and the files may.
struct setting_mismatch {
  std::string first;
  std::string other;
};
std::optional<setting_mismatch> setting_difference(const shard_manifest& first,
                                                   const shard_manifest& other);

}  // namespace tpccgen
