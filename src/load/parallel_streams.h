// One table's rows spread over several database sessions at once. The table writer hands the
// header line to a parallel_streams sink, which starts the sessions with it, then the blocks in
// file order from one thread; the sink copies each block into a bounded queue, and every
// session's thread takes the next block from it, so a fast session takes more blocks and memory
// stays at a few blocks per session. Each session streams its blocks as one bulk load of its
// own (COPY, LOAD DATA), with the table's header line first.
//
// A session that fails stops the others; the sink's write() or commit() then throws
// "<table>: <the session's message>". Destroyed without commit(), the sink aborts every
// session's stream, so the database keeps none of their rows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "load/load_error.h"
#include "output/sink.h"

namespace tpccgen {

// Blocks of CSV text on their way from the table writer to the sessions. Thread-safe.
class block_queue {
 public:
  // `consumers`: the sessions that take the blocks, for pop_within().
  explicit block_queue(std::size_t capacity, std::size_t consumers = 1)
      : capacity_(capacity), consumers_(consumers) {}

  // Waits for room, then queues a copy of the block. Returns false, queuing nothing, once
  // the queue was aborted.
  bool push(const char* data, std::size_t size);
  // The next block, waiting for one; nullopt once the queue is closed and empty, or aborted.
  std::optional<std::vector<char>> pop();
  // As pop(), for a consumer whose transaction takes at most `rows` rows and `bytes` bytes
  // more: the next block only if it fits, with its rows in `block_rows`. A consumer that the
  // next block does not fit ends (nullopt) and leaves the blocks to the others; the last one
  // cannot, and gets nullopt with `over_limit` set.
  std::optional<std::vector<char>> pop_within(std::uint64_t rows, std::uint64_t bytes,
                                              std::uint64_t& block_rows, bool& over_limit);
  // Hands a taken block's storage back for reuse.
  void recycle(std::vector<char>&& block);
  // No more blocks will come.
  void close();
  // Stops at once: pop() and push() see the end, queued blocks are dropped.
  void abort();
  bool aborted() const;

 private:
  std::size_t capacity_;
  std::size_t consumers_;  // that may still take blocks
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> blocks_;
  std::vector<std::vector<char>> spare_;
  bool closed_ = false;
  bool aborted_ = false;
};

// What one session does with the blocks it takes.
class row_stream {
 public:
  virtual ~row_stream() = default;

  // Streams `header` and then every block it takes from `blocks` as one bulk load, and returns
  // once the database accepted them all. When `blocks` ends aborted, ends the load so that the
  // database keeps none of its rows, and returns. Throws std::exception with the database's
  // message on failure.
  virtual void run(const std::string& header, block_queue& blocks) = 0;
};

class parallel_streams final : public table_sink {
 public:
  // Blocks in flight per stream, beside the one each stream is sending.
  static constexpr std::size_t k_queued_per_stream = 2;

  parallel_streams(std::string table, std::vector<std::unique_ptr<row_stream>> streams);
  ~parallel_streams() override;
  parallel_streams(const parallel_streams&) = delete;
  parallel_streams& operator=(const parallel_streams&) = delete;

  // Starts the streams, each with the header line.
  void write_header(std::string_view header) override;
  // REQUIRES: write_header() called.
  void write(const char* data, std::size_t size) override;
  void commit() override;

 private:
  void start(std::string header);
  void run_stream(row_stream* stream);
  void stop();
  [[noreturn]] void throw_failure();

  std::string table_;
  std::string header_;  // set before the streams start, read by them
  std::vector<std::unique_ptr<row_stream>> streams_;
  block_queue blocks_;
  std::vector<std::thread> threads_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  bool committed_ = false;
};

}  // namespace tpccgen
