#include "verify/table_text.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <vector>

#include "atomic_file.h"

namespace tpccgen {

namespace {

// An open descriptor, closed on destruction.
class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to `size` bytes at `offset`, fewer only at the end of the file. Throws file_error.
std::size_t read_fully(int fd, const std::string& path, std::uint64_t offset, char* out,
                       std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw file_error(path, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

class plain_text final : public table_text {
 public:
  plain_text(int fd, std::string path) : file_(fd), path_(std::move(path)) {}

  std::size_t read(char* out, std::size_t size) override {
    const std::size_t got = read_at(offset_, out, size);
    offset_ += got;
    return got;
  }
  bool random_access() const override { return true; }
  std::size_t read_at(std::uint64_t offset, char* out, std::size_t size) const override {
    return read_fully(file_.get(), path_, offset, out, size);
  }

 private:
  descriptor file_;
  std::string path_;
  std::uint64_t offset_ = 0;
};

// A compressed file: its bytes come in chunks, and a decoder turns them into text.
class compressed_text : public table_text {
 public:
  compressed_text(int fd, std::string path) : input_(std::size_t{1} << 17), file_(fd), path_(std::move(path)) {}

  std::size_t read(char* out, std::size_t size) final {
    std::size_t done = 0;
    while (done < size && broken_.empty()) {
      if (at_ == filled_ && !ended_) refill();
      const std::size_t made = decode(out + done, size - done);
      done += made;
      if (made == 0 && at_ == filled_ && ended_) {
        if (!between_frames()) broken_ = kind() + ": the file ends inside a " + unit();
        break;
      }
    }
    return done;
  }

 protected:
  // Decodes from input_[at_, filled_) into `out`, moving at_; returns the bytes made.
  virtual std::size_t decode(char* out, std::size_t size) = 0;
  // Whether the input read so far ends on a frame's (member's) end.
  virtual bool between_frames() const = 0;
  virtual std::string kind() const = 0;
  virtual std::string unit() const = 0;

  std::vector<char> input_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;

 private:
  void refill() {
    filled_ = read_fully(file_.get(), path_, offset_, input_.data(), input_.size());
    offset_ += filled_;
    at_ = 0;
    ended_ = filled_ == 0;
  }

  descriptor file_;
  std::string path_;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
};

class zstd_text final : public compressed_text {
 public:
  using compressed_text::compressed_text;
  ~zstd_text() override { ZSTD_freeDStream(stream_); }
  zstd_text(const zstd_text&) = delete;
  zstd_text& operator=(const zstd_text&) = delete;

 private:
  std::size_t decode(char* out, std::size_t size) override {
    ZSTD_inBuffer in{input_.data(), filled_, at_};
    ZSTD_outBuffer made{out, size, 0};
    const std::size_t hint = ZSTD_decompressStream(stream_, &made, &in);
    const bool moved = in.pos != at_ || made.pos != 0;
    at_ = in.pos;
    if (ZSTD_isError(hint) != 0) {
      broken_ = std::string("zstd: ") + ZSTD_getErrorName(hint);
    } else if (moved) {
      // 0: a frame is decoded and flushed whole (a call that moved nothing says nothing).
      frame_done_ = hint == 0;
    }
    return made.pos;
  }
  bool between_frames() const override { return frame_done_; }
  std::string kind() const override { return "zstd"; }
  std::string unit() const override { return "frame"; }

  ZSTD_DStream* stream_ = make_stream();
  bool frame_done_ = true;

  static ZSTD_DStream* make_stream() {
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) throw std::bad_alloc();
    return stream;
  }
};

class gzip_text final : public compressed_text {
 public:
  gzip_text(int fd, std::string path) : compressed_text(fd, std::move(path)) {
    // 16 + 15: a gzip member with a window of 32 KiB.
    if (inflateInit2(&stream_, 16 + 15) != Z_OK) throw std::bad_alloc();
  }
  ~gzip_text() override { inflateEnd(&stream_); }
  gzip_text(const gzip_text&) = delete;
  gzip_text& operator=(const gzip_text&) = delete;

 private:
  std::size_t decode(char* out, std::size_t size) override {
    if (at_ == filled_) return 0;
    if (member_done_) {
      inflateReset(&stream_);
      member_done_ = false;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data() + at_);
    stream_.avail_in = static_cast<uInt>(filled_ - at_);
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(size);
    const int status = inflate(&stream_, Z_NO_FLUSH);
    at_ = filled_ - stream_.avail_in;
    const std::size_t made = size - stream_.avail_out;
    if (status == Z_STREAM_END) {
      member_done_ = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      broken_ = std::string("gzip: ") + (stream_.msg != nullptr ? stream_.msg : "bad data");
    }
    return made;
  }
  bool between_frames() const override { return member_done_; }
  std::string kind() const override { return "gzip"; }
  std::string unit() const override { return "member"; }

  z_stream stream_{};
  bool member_done_ = true;
};

}  // namespace

std::size_t table_text::read_at(std::uint64_t, char*, std::size_t) const {
  throw std::logic_error("table_text: read_at on a compressed file");
}

std::unique_ptr<table_text> table_text::open(const std::string& path, compression kind) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    throw file_error(path, errno);
  }
  switch (kind) {
    case compression::zstd:
      return std::make_unique<zstd_text>(fd, path);
    case compression::gzip:
      return std::make_unique<gzip_text>(fd, path);
    case compression::none:
      break;
  }
  return std::make_unique<plain_text>(fd, path);
}

}  // namespace tpccgen
