#include "output/compressed.h"

#include <libdeflate.h>
#include <zstd.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpccgen {

namespace {

struct zstd_context_free {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

struct gzip_compressor_free {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// The calling thread's zstd context at `level`, with a checksum in every frame.
ZSTD_CCtx* zstd_context(int level) {
  thread_local std::unique_ptr<ZSTD_CCtx, zstd_context_free> context;
  thread_local int context_level = 0;
  if (!context) {
    context.reset(ZSTD_createCCtx());
    if (!context) throw std::bad_alloc();
    context_level = 0;
  }
  if (context_level != level) {
    ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    context_level = level;
  }
  return context.get();
}

// The calling thread's gzip compressor at `level`.
libdeflate_compressor* gzip_compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, gzip_compressor_free> compressor;
  thread_local int compressor_level = 0;
  if (!compressor || compressor_level != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    compressor_level = level;
  }
  return compressor.get();
}

class compression_encoder final : public block_encoder {
 public:
  compression_encoder(const compression_settings& settings, std::string_view name)
      : settings_(settings), name_(name) {}

  std::size_t encode(const char* data, std::size_t size, std::vector<char>& out) const override {
    if (settings_.kind == compression::zstd) {
      if (out.size() < ZSTD_compressBound(size)) out.resize(ZSTD_compressBound(size));
      const std::size_t made =
          ZSTD_compress2(zstd_context(settings_.level), out.data(), out.size(), data, size);
      if (ZSTD_isError(made) != 0) {
        throw std::runtime_error(name_ + ": zstd: " + ZSTD_getErrorName(made));
      }
      return made;
    }
    libdeflate_compressor* compressor = gzip_compressor(settings_.level);
    const std::size_t bound = libdeflate_gzip_compress_bound(compressor, size);
    if (out.size() < bound) out.resize(bound);
    const std::size_t made = libdeflate_gzip_compress(compressor, data, size, out.data(), bound);
    if (made == 0) throw std::runtime_error(name_ + ": gzip: compression failed");
    return made;
  }

 private:
  compression_settings settings_;
  std::string name_;
};

}  // namespace

int max_compression_level(compression kind) {
  switch (kind) {
    case compression::zstd:
      return 19;  // higher levels need --ultra's memory in the zstd tool
    case compression::gzip:
      return 12;  // libdeflate's highest
    case compression::none:
      break;
  }
  return 0;
}

const char* file_suffix(compression kind) {
  switch (kind) {
    case compression::zstd:
      return ".zst";
    case compression::gzip:
      return ".gz";
    case compression::none:
      break;
  }
  return "";
}

const char* compression_name(compression kind) {
  switch (kind) {
    case compression::zstd:
      return "zstd";
    case compression::gzip:
      return "gzip";
    case compression::none:
      break;
  }
  return "none";
}

void add_compression(table_sink& sink, const compression_settings& settings,
                     std::string_view name) {
  if (settings.kind == compression::none) return;
  sink.encoders().add(std::make_unique<compression_encoder>(settings, name));
}

}  // namespace tpccgen
