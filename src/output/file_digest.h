// What a file's bytes are, told apart cheaply: how many there are and their CRC-32 (the gzip
// polynomial), so that a copy whose bytes changed, or that was cut short, is caught. A plain
// value, grown from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpccgen {

struct file_digest {
  std::uint64_t bytes = 0;
  std::uint32_t crc32 = 0;

  // The next `size` bytes of the file.
  void add(const char* data, std::size_t size);
  bool operator==(const file_digest&) const = default;
};

}  // namespace tpccgen
