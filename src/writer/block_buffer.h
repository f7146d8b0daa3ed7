// A block of a table as it is generated: which block it is, and its text with what the writer
// and the sink's encoders add to it. One block is worked on by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "output/sink.h"

namespace tpccgen {

// Which block of a table: the warehouse (0 for the item table, which has none) and the
// block's place within the warehouse, or within the table when it has no warehouse.
struct block_key {
  std::uint32_t warehouse;
  std::uint32_t index;
};

// One block's rows as text, and where in them the credit coins go: they come from the one rand()
// sequence of the whole run, so the writer fills them in, in file order.
struct block_buffer {
  block_key key{};

  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::uint64_t rows = 0;
  std::vector<std::uint32_t> coin_slots;
  encoding_buffers encoding;  // where the sink's encoders work, when it has any
  std::string_view encoded;   // what they made of the bytes
};

}  // namespace tpccgen
