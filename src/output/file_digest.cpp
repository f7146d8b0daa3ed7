#include "output/file_digest.h"

#include <libdeflate.h>

namespace tpccgen {

void file_digest::add(const char* data, std::size_t size) {
  crc32 = libdeflate_crc32(crc32, data, size);
  bytes += size;
}

}  // namespace tpccgen
