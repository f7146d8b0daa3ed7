/*
 * Lends out block buffers, allocating one only when none is free.
 */
#include "writer/buffer_pool.h"

namespace tpccgen {

buffer_pool::buffer_pool(std::size_t capacity) : capacity_(capacity) {}

block_buffer* buffer_pool::take() {
  const std::lock_guard lock(mutex_);
  if (free_.empty()) {
    owned_.push_back(std::make_unique<block_buffer>());
    owned_.back()->bytes.reset(new char[capacity_]);
    return owned_.back().get();
  }
  block_buffer* buffer = free_.back();
  free_.pop_back();
  return buffer;
}

void buffer_pool::give_back(block_buffer* buffer) {
  // Cleared here because take() hands buffers out as they are; stale offsets would patch the next
  // block's bytes.
  buffer->coin_slots.clear();
  const std::lock_guard lock(mutex_);
  free_.push_back(buffer);
}

}  // namespace tpccgen
