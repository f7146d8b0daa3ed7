// Compares zlib and libdeflate at writing one gzip member per block of CSV text, as
// --compress gzip does: the whole file is cut into blocks of about 64 KiB of whole lines, each
// compressed on its own, and the time of each library is reported with the bytes it made.
//
//   g++ -O2 -std=c++20 bench/gzip_codecs.cpp -lz -ldeflate -o /tmp/gzip_codecs
//   /tmp/gzip_codecs FILE.csv [LEVEL]
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> blocks_of(const std::string& text, std::size_t size) {
  std::vector<std::string> blocks;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + size);
    const std::size_t line_end = text.find('\n', end);
    end = line_end == std::string::npos ? text.size() : line_end + 1;
    blocks.push_back(text.substr(start, end - start));
    start = end;
  }
  return blocks;
}

std::size_t with_zlib(const std::vector<std::string>& blocks, int level) {
  std::size_t total = 0;
  std::vector<unsigned char> out;
  for (const std::string& block : blocks) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&stream, block.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(block.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    total += stream.total_out;
    deflateEnd(&stream);
  }
  return total;
}

std::size_t with_libdeflate(const std::vector<std::string>& blocks, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::size_t total = 0;
  std::vector<unsigned char> out;
  for (const std::string& block : blocks) {
    out.resize(libdeflate_gzip_compress_bound(compressor, block.size()));
    total += libdeflate_gzip_compress(compressor, block.data(), block.size(), out.data(), out.size());
  }
  libdeflate_free_compressor(compressor);
  return total;
}

template <typename compress>
void report(const char* name, const std::vector<std::string>& blocks, std::size_t bytes, int level,
            compress run) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t made = run(blocks, level);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-10s level %d: %6.1f MB/s, %5.1f %% of the input\n", name, level,
              static_cast<double>(bytes) / 1e6 / seconds,
              100.0 * static_cast<double>(made) / static_cast<double>(bytes));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: gzip_codecs FILE.csv [LEVEL]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int level = argc > 2 ? std::stoi(argv[2]) : 1;
  const auto blocks = blocks_of(text, 65536);
  report("zlib", blocks, text.size(), level, with_zlib);
  report("libdeflate", blocks, text.size(), level, with_libdeflate);
}
