// Compressed tables: compression as the last encoder of a sink's chain (an atomic file,
// standard output). The header and each block become a zstd frame or a gzip member of their
// own, compressed in the table writer's parallel stage; frames and members written one after
// another make one valid stream for zstd -d, gunzip and zcat. The encoder runs on several
// threads at once; each thread keeps its own compression context.
#pragma once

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

// ".zst", ".gz", or "" for none: what a compressed table's file name ends in after the row
// format's extension.
const char* file_suffix(compression kind);

// "zstd", "gzip", or "none", as --compress names them.
const char* compression_name(compression kind);

// Adds compression to the end of `sink`'s encoders when `settings` asks for it. `name` is what
// a compression failure names.
void add_compression(table_sink& sink, const compression_settings& settings, std::string_view name);

}  // namespace tpccgen
