// The header at the start of a table file: the first line of a plain file; the first zstd
// frame or gzip member of a compressed one, as a run compresses the header line on its own.
// Where it ends and what it says tell --combine what to keep of each shard's file. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "output/compressed.h"

namespace tpccgen {

struct file_header {
  std::size_t bytes = 0;  // the header's bytes in the file
  std::string text;       // the header line, its line feed included
};

// The header of a file of `kind` whose first bytes are `start`; nullopt when they do not begin
// with a whole header line of their own.
std::optional<file_header> find_header(std::string_view start, compression kind);

}  // namespace tpccgen
