#include "output/sink.h"

namespace tpccgen {

std::string block_encoder::encode_header(std::string_view header) const {
  std::vector<char> out;
  const std::size_t made = encode(header.data(), header.size(), out);
  return {out.data(), made};
}

std::string_view encoder_chain::encode(const char* data, std::size_t size,
                                       encoding_buffers& buffers) const {
  std::string_view bytes(data, size);
  std::vector<char>* into = &buffers.first;
  for (const std::unique_ptr<block_encoder>& encoder : encoders_) {
    const std::size_t made = encoder->encode(bytes.data(), bytes.size(), *into);
    bytes = {into->data(), made};
    into = into == &buffers.first ? &buffers.second : &buffers.first;
  }
  return bytes;
}

std::string encoder_chain::encode_header(std::string header) const {
  if (header.empty()) return header;
  for (const std::unique_ptr<block_encoder>& encoder : encoders_) {
    header = encoder->encode_header(header);
  }
  return header;
}

}  // namespace tpccgen
