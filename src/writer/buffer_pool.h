// The buffers of a table's blocks in flight (writer/table_blocks.h).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "writer/block_buffer.h"

namespace tpccgen {

// Buffers for the blocks in flight, reused from block to block so that their pages are
// touched once per table rather than once per block. Thread-safe.
class buffer_pool {
 public:
  explicit buffer_pool(std::size_t capacity);

  block_buffer* take();
  void give_back(block_buffer* buffer);

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<block_buffer>> owned_;
  std::vector<block_buffer*> free_;
};

}  // namespace tpccgen
