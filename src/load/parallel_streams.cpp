#include "load/parallel_streams.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tpccgen {

bool block_queue::push(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return aborted_ || blocks_.size() < capacity_; });
  if (aborted_) return false;
  std::vector<char> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  block.resize(size);
  std::memcpy(block.data(), data, size);
  lock.lock();
  if (aborted_) return false;
  blocks_.push_back(std::move(block));
  changed_.notify_all();
  return true;
}

std::optional<std::vector<char>> block_queue::pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return aborted_ || closed_ || !blocks_.empty(); });
  if (aborted_ || blocks_.empty()) return std::nullopt;
  std::vector<char> block = std::move(blocks_.front());
  blocks_.pop_front();
  changed_.notify_all();
  return block;
}

std::optional<std::vector<char>> block_queue::pop_within(std::uint64_t rows, std::uint64_t bytes,
                                                         std::uint64_t& block_rows,
                                                         bool& over_limit) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return aborted_ || closed_ || !blocks_.empty(); });
  over_limit = false;
  if (aborted_ || blocks_.empty()) return std::nullopt;
  const std::vector<char>& front = blocks_.front();
  block_rows = static_cast<std::uint64_t>(std::count(front.begin(), front.end(), '\n'));
  if (block_rows > rows || front.size() > bytes) {
    if (consumers_ > 1) {
      --consumers_;
    } else {
      over_limit = true;
    }
    return std::nullopt;
  }
  std::vector<char> block = std::move(blocks_.front());
  blocks_.pop_front();
  changed_.notify_all();
  return block;
}

void block_queue::recycle(std::vector<char>&& block) {
  const std::lock_guard lock(mutex_);
  if (spare_.size() < capacity_) spare_.push_back(std::move(block));
}

void block_queue::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

void block_queue::abort() {
  const std::lock_guard lock(mutex_);
  aborted_ = true;
  blocks_.clear();
  changed_.notify_all();
}

bool block_queue::aborted() const {
  const std::lock_guard lock(mutex_);
  return aborted_;
}

parallel_streams::parallel_streams(std::string table,
                                   std::vector<std::unique_ptr<row_stream>> streams)
    : table_(std::move(table)),
      streams_(std::move(streams)),
      blocks_(streams_.size() * k_queued_per_stream, streams_.size()) {}

parallel_streams::~parallel_streams() {
  if (!committed_) blocks_.abort();
  stop();
}

void parallel_streams::start(std::string header) {
  header_ = std::move(header);
  threads_.reserve(streams_.size());
  std::transform(streams_.begin(), streams_.end(), std::back_inserter(threads_),
                 [this](const std::unique_ptr<row_stream>& stream) {
                   return std::thread(&parallel_streams::run_stream, this, stream.get());
                 });
}

void parallel_streams::run_stream(row_stream* stream) {
  try {
    stream->run(header_, blocks_);
  } catch (...) {
    {
      const std::lock_guard lock(failure_mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    blocks_.abort();
  }
}

void parallel_streams::stop() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void parallel_streams::throw_failure() {
  blocks_.abort();
  stop();
  const std::lock_guard lock(failure_mutex_);
  try {
    if (failure_) std::rethrow_exception(failure_);
  } catch (const load_error&) {
    throw;
  } catch (const std::exception& error) {
    throw load_error(table_ + ": " + error.what());
  }
  throw load_error(table_ + ": the load was stopped");
}

void parallel_streams::write_header(std::string_view header) { start(std::string(header)); }

void parallel_streams::write(const char* data, std::size_t size) {
  if (!blocks_.push(data, size)) throw_failure();
}

void parallel_streams::commit() {
  blocks_.close();
  stop();
  if (blocks_.aborted()) throw_failure();
  committed_ = true;
}

}  // namespace tpccgen
