// Standard output as a table's sink (-o -): bytes go to descriptor 1 as they come, and
// commit() has nothing left to do. A reader that goes away (EPIPE) ends the process at once
// and quietly by SIGPIPE, as a pipeline stage is expected to end; any other failure is a
// file_error naming "stdout". Used from one thread at a time, for one table.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "output/compressed.h"
#include "output/sink.h"

namespace tpccgen {

class stdout_sink final : public table_sink {
 public:
  // Widens a pipe on stdout to k_pipe_bytes where the system allows.
  stdout_sink();

  void write_header(std::string_view header) override { write(header.data(), header.size()); }
  void write(const char* data, std::size_t size) override;
  void commit() override {}

  static constexpr int k_pipe_bytes = 1 << 20;  // Linux's pipe-max-size by default
  // The most one write() hands over. A pipe's writer holds the pipe's lock while it copies a
  // whole write in, and the reader spins on that lock meanwhile: a block written at once makes
  // the reader wait for all of it. Pieces of a reader's usual read size (cat's is 128 KiB) let
  // the two take turns, and the reader spends its time copying instead of spinning.
  static constexpr std::size_t k_write_bytes = std::size_t{128} << 10;
};

class stdout_sinks final : public sink_factory {
 public:
  explicit stdout_sinks(const compression_settings& compression) : compression_(compression) {}

  std::unique_ptr<table_sink> open(const table_entry& table) override;

 private:
  compression_settings compression_;
};

}  // namespace tpccgen
