// The text of a table file as it was generated: a plain "<table>.csv" read as it is, a
// "<table>.csv.zst" or "<table>.csv.gz" decompressed as one stream (its frames or members one
// after another). read() takes the text in order, from one thread at a time; a plain file is
// also read at any place, from any thread at once (read_at).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/compressed.h"

namespace tpccgen {

class table_text {
 public:
  virtual ~table_text() = default;

  // Opens the file at `path`, of `kind`. Null when there is no such file; throws file_error
  // when it cannot be opened or read.
  static std::unique_ptr<table_text> open(const std::string& path, compression kind);

  // Up to `size` bytes of the text, following those read before; fewer only where the text
  // ends, or where its compressed stream breaks off (broken() then says why).
  virtual std::size_t read(char* out, std::size_t size) = 0;

  // Whether read_at() may be used: the file is plain.
  virtual bool random_access() const { return false; }
  // Up to `size` bytes from `offset` on, fewer only at the end. REQUIRES: random_access().
  virtual std::size_t read_at(std::uint64_t offset, char* out, std::size_t size) const;

  // Why the text broke off before its end ("zstd: Data corruption detected"), or empty.
  const std::string& broken() const { return broken_; }

 protected:
  std::string broken_;
};

}  // namespace tpccgen
