// Compressed tables: a sink that compresses what it is given and hands the compressed bytes to
// another sink (an atomic file, standard output). Each block becomes a zstd frame or a gzip
// member of its own, compressed in the table writer's parallel stage; frames and members
// written one after another make one valid stream for zstd -d, gunzip and zcat. encode() may
// run on several threads at once (each thread keeps its own compression context); the rest
// of a compressed_sink is used from one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "output/sink.h"

namespace tpccgen {

enum class compression { none, zstd, gzip };

struct compression_settings {
  compression kind = compression::none;
  int level = 1;
};

// The levels each kind accepts.
inline constexpr int k_min_compression_level = 1;
int max_compression_level(compression kind);

// ".zst", ".gz", or "" for none: what the file name of a compressed table ends in after ".csv".
const char* file_suffix(compression kind);

// `inner`, or a sink compressing into it when `settings` asks for compression. `name` is what
// a compression failure names.
std::unique_ptr<table_sink> compressed(std::unique_ptr<table_sink> inner,
                                       const compression_settings& settings, std::string_view name);

}  // namespace tpccgen
