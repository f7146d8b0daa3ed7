// The sink that spreads a table's blocks over several sessions: every block reaches exactly one
// session, each session starts with the header, and a session's failure stops the others and
// comes back from the sink as "<table>: <message>". Runs under ThreadSanitizer too.
#include "load/parallel_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpccgen {
namespace {

// What the sessions received, all of them together.
struct received {
  std::mutex mutex;
  std::vector<std::string> headers;
  std::vector<std::string> blocks;
  std::atomic<int> aborted{0};
};

// Takes blocks until the end; throws on the block `fail_at` when it is one of its own.
class recording_stream final : public row_stream {
 public:
  recording_stream(received& into, std::string fail_at)
      : into_(into), fail_at_(std::move(fail_at)) {}

  void run(const std::string& header, block_queue& blocks) override {
    {
      const std::lock_guard lock(into_.mutex);
      into_.headers.push_back(header);
    }
    while (std::optional<std::vector<char>> block = blocks.pop()) {
      std::string text(block->begin(), block->end());
      blocks.recycle(std::move(*block));
      if (text == fail_at_) throw std::runtime_error("the server said no");
      const std::lock_guard lock(into_.mutex);
      into_.blocks.push_back(std::move(text));
    }
    if (blocks.aborted()) ++into_.aborted;
  }

 private:
  received& into_;
  std::string fail_at_;
};

std::unique_ptr<parallel_streams> make_sink(received& into, int streams,
                                            const std::string& fail_at = "") {
  std::vector<std::unique_ptr<row_stream>> sessions;
  for (int i = 0; i < streams; ++i) {
    sessions.push_back(std::make_unique<recording_stream>(into, fail_at));
  }
  return std::make_unique<parallel_streams>("stock", std::move(sessions));
}

void write_text(table_sink& sink, const std::string& text) { sink.write(text.data(), text.size()); }

TEST(ParallelStreams, EveryBlockReachesOneSessionAfterTheHeader) {
  received into;
  auto sink = make_sink(into, 4);
  sink->write_header("a,b\n");
  std::multiset<std::string> sent;
  for (int block = 0; block < 200; ++block) {
    const std::string text = std::to_string(block) + ",x\n";
    write_text(*sink, text);
    sent.insert(text);
  }
  sink->commit();
  EXPECT_EQ(into.headers, std::vector<std::string>(4, "a,b\n"));
  EXPECT_EQ(std::multiset<std::string>(into.blocks.begin(), into.blocks.end()), sent);
  EXPECT_EQ(into.aborted, 0);
}

TEST(ParallelStreams, AFailingSessionStopsTheOthersAndNamesTheTable) {
  received into;
  auto sink = make_sink(into, 3, "7,x\n");
  sink->write_header("a,b\n");
  try {
    for (int block = 0; block < 1000; ++block) write_text(*sink, std::to_string(block) + ",x\n");
    sink->commit();
    FAIL() << "the failure did not come back";
  } catch (const load_error& error) {
    EXPECT_STREQ(error.what(), "stock: the server said no");
  }
  sink.reset();
  EXPECT_EQ(into.aborted, 2);  // the two sessions that did not fail gave up their streams
}

TEST(ParallelStreams, DestroyedWithoutCommitAbortsEverySession) {
  received into;
  auto sink = make_sink(into, 2);
  sink->write_header("a,b\n");
  write_text(*sink, "1,x\n");
  sink.reset();
  EXPECT_EQ(into.aborted, 2);
}

// A session whose transaction has room for fewer rows or bytes than the next block leaves it to
// the others; the last one cannot, and is told it is over the limit.
TEST(BlockQueue, ABlockGoesOnlyToASessionWithRoomForIt) {
  block_queue queue(8, 2);
  for (const std::string block : {"1\n2\n", "3\n4\n", "5\n6\n"}) {
    queue.push(block.data(), block.size());
  }
  std::uint64_t rows = 0;
  bool over_limit = true;
  ASSERT_TRUE(queue.pop_within(3, 100, rows, over_limit));
  EXPECT_EQ(rows, 2u);
  EXPECT_FALSE(over_limit);
  // One row left: the first session ends, leaving the block.
  EXPECT_FALSE(queue.pop_within(1, 100, rows, over_limit));
  EXPECT_FALSE(over_limit);
  // The last session: room for the rows but not for the bytes of the next, then for both.
  EXPECT_FALSE(queue.pop_within(10, 3, rows, over_limit));
  EXPECT_TRUE(over_limit);
  const std::optional<std::vector<char>> block = queue.pop_within(10, 4, rows, over_limit);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(block->begin(), block->end()), "3\n4\n");
  queue.close();
  ASSERT_TRUE(queue.pop_within(2, 4, rows, over_limit));
  EXPECT_FALSE(queue.pop_within(0, 0, rows, over_limit));
  EXPECT_FALSE(over_limit);  // the end, not the limit
}

}  // namespace
}  // namespace tpccgen
