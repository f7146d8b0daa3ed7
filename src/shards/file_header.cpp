/*
 * Finds a table's header at the start of its file and returns both its text and the bytes it takes
 * up there. For zstd and gzip the header must be alone in the first frame or member, so a caller
 * can cut it off without recompressing the rows.
 */
#include "shards/file_header.h"

#include <zlib.h>
#include <zstd.h>

#include <vector>

namespace tpccgen {

namespace {

// Far more than any table's header line.
constexpr std::size_t k_most_header_bytes = std::size_t{64} * 1024;

std::optional<file_header> zstd_header(std::string_view start) {
  // Fails unless the whole first frame lies within start.
  const std::size_t frame = ZSTD_findFrameCompressedSize(start.data(), start.size());
  if (ZSTD_isError(frame) != 0) return std::nullopt;
  std::vector<char> text(k_most_header_bytes);
  // Passing the frame's size rather than start's keeps the following row frames out. A text larger
  // than the buffer is an error and gives no header.
  const std::size_t made = ZSTD_decompress(text.data(), text.size(), start.data(), frame);
  if (ZSTD_isError(made) != 0) return std::nullopt;
  return file_header{.bytes = frame, .text = std::string(text.data(), made)};
}

std::optional<file_header> gzip_header(std::string_view start) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<char> text(k_most_header_bytes);
  // zlib's interface takes no const input; it only reads it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(start.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(start.size(), UINT32_MAX));
  stream.next_out = reinterpret_cast<Bytef*>(text.data());
  stream.avail_out = static_cast<uInt>(text.size());
  // Stops at the end of the first member, so total_in is that member's compressed size. Cut-off
  // input or too long a text ends in another status.
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t consumed = stream.total_in;
  const std::size_t made = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return file_header{.bytes = consumed, .text = std::string(text.data(), made)};
}

}  // namespace

std::optional<file_header> find_header(std::string_view start, compression kind) {
  std::optional<file_header> header;
  if (kind == compression::zstd) {
    header = zstd_header(start);
  } else if (kind == compression::gzip) {
    header = gzip_header(start);
  } else if (const std::size_t end = start.find('\n'); end != std::string_view::npos) {
    header = file_header{.bytes = end + 1, .text = std::string(start.substr(0, end + 1))};
  }
  // One line, ended by its line feed.
  if (header && (header->text.empty() || header->text.find('\n') != header->text.size() - 1)) {
    // Rejects a first frame that also holds rows: in "a,b\n1,2\n" the first line feed is at 3, not
    // at 7.
    return std::nullopt;
  }
  return header;
}

}  // namespace tpccgen
