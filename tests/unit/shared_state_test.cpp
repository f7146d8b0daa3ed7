// The pieces that the run's threads share, driven from plain std::threads, so that a
// ThreadSanitizer build checks them with no oneTBB frame on any stack (the suppressions in
// tests/tsan_suppressions.cpp match only stacks through libtbb): the date clock and its hour
// and day caches, the progress meter and the console lines through it, and the registry of
// temporary files that process_exit keeps for the signal thread. Each also checks its results.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "process_exit.h"
#include "progress.h"
#include "random/engine.h"
#include "random/value_rules.h"

namespace tpccgen {
namespace {

namespace fs = std::filesystem;

constexpr int k_threads = 8;

// Runs `work(thread)` on k_threads threads, started together so that their calls overlap,
// and joins them.
template <typename Work>
void on_threads(Work work) {
  std::latch start(k_threads);
  std::vector<std::thread> threads;
  threads.reserve(k_threads);
  for (int thread = 0; thread < k_threads; ++thread) {
    threads.emplace_back([&, thread] {
      start.arrive_and_wait();
      work(thread);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(SharedState, DatesFromManyThreadsAreThoseOfOneThread) {
  for (const std::optional<std::time_t> clock :
       {std::optional<std::time_t>(1709294400), std::optional<std::time_t>()}) {
    set_date_clock(clock);
    constexpr int k_dates = 20000;
    std::vector<std::vector<std::string>> dates(k_threads);
    on_threads([&](int thread) {
      seed_block(42, 1, 1, 0);
      for (int i = 0; i < k_dates; ++i)
        dates[static_cast<std::size_t>(thread)].push_back(random_date());
    });
    if (!clock) continue;  // the live clock moves between threads
    for (const std::vector<std::string>& thread_dates : dates) EXPECT_EQ(thread_dates, dates[0]);
  }
}

TEST(SharedState, ProgressMeterCountsEveryRowFromManyThreads) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  {
    progress_meter meter(out, 7, true);
    on_threads([&](int thread) {
      const std::string table = "table" + std::to_string(thread) + ".csv";
      meter.start_table(table, 10000);
      for (int block = 0; block < 10000; ++block) meter.advance(1, 100);
      EXPECT_TRUE(meter.print_line(console, table.c_str()));
      meter.finish_table(table, 10000, 10000);
    });
    meter.finish();
  }
  std::rewind(out);
  std::string text(1 << 20, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), out));
  EXPECT_NE(text.find("80000 / 80000 rows"), std::string::npos) << text;
  std::fclose(out);
  std::fclose(console);
}

TEST(SharedState, TemporaryFilesFromManyThreadsAreCommittedOrRemoved) {
  std::string pattern = (fs::temp_directory_path() / "tpccgen-shared-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  clean_up_on_fatal_signals();  // the signal thread, waiting beside the workers
  constexpr int k_files = 50;
  for (const auto kind :
       {atomic_file::temporary_kind::unnamed_where_possible, atomic_file::temporary_kind::named}) {
    on_threads([&](int thread) {
      for (int i = 0; i < k_files; ++i) {
        const std::string name = std::to_string(thread) + "-" + std::to_string(i) + ".csv";
        atomic_file file((directory / name).string(), kind);
        file.write(name.data(), name.size());
        if (i % 2 == 0) file.commit();
      }
    });
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.front(), '.') << name << " is left";
      ++entries;
    }
    EXPECT_EQ(entries, std::size_t{k_threads} * k_files / 2);
  }
  fs::remove_all(directory);
}

}  // namespace
}  // namespace tpccgen
