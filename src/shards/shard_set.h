// The shards that --combine is given, read from their manifests and checked before anything
// is written: they belong together (the settings that fix the rows alike, one shard count),
// every shard 1..N is there once, and every file a combined table takes is there with the
// bytes its shard's manifest lists. Plain values; any thread once made.
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "output/compressed.h"
#include "output/file_digest.h"
#include "shards/shard_manifest.h"
#include "tables/registry.h"

namespace tpccgen {

struct shard_directory {
  std::string directory;  // as given
  shard_manifest manifest;

  // "shard-5 (shard 5/8)", for messages.
  std::string label() const;
};

// One file that a combined table takes from a shard.
struct shard_file {
  std::string path;
  const shard_directory* shard;
  file_digest digest;  // as the shard's manifest lists it
};

struct table_sources {
  const table_entry* table;
  std::string file_name;          // "stock.csv.zst": in each shard, and combined
  std::vector<shard_file> files;  // in the order of the shards
};

struct shard_set {
  std::vector<shard_directory> shards;  // by shard index
  std::vector<table_sources> tables;    // in the tables' order
  compression kind = compression::none;
};

// The shards in `directories` and the tables of `chosen` that they hold: with every table
// chosen, those the shards were written with; else each chosen one, which they must hold.
// Throws std::runtime_error naming the directory, shard or file at fault: a manifest that
// cannot be read or is none, shards that do not belong together, one missing or given twice,
// a table that some shard lacks, a file missing or of other bytes than its manifest lists.
shard_set read_shard_set(const std::vector<std::string>& directories,
                         const std::bitset<k_table_count>& chosen);

}  // namespace tpccgen
