#include "output/sink.h"

#include <cstring>

namespace tpccgen {

std::size_t table_sink::encode(const char* data, std::size_t size, std::vector<char>& out) const {
  if (out.size() < size) out.resize(size);
  std::memcpy(out.data(), data, size);
  return size;
}

void table_sink::write_encoded(const char* data, std::size_t size) { write(data, size); }

}  // namespace tpccgen
