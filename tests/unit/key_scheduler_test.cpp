// The scheduler of the keys step: every job runs once, after the jobs it comes after and the
// rows it needs; jobs whose table locks conflict never run side by side; the longest chain
// goes first; a failure stops the step and comes back from wait(). Runs under ThreadSanitizer.
#include "load/key_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tpccgen {
namespace {

using mode = key_scheduler::lock_mode;
using job = key_scheduler::job;

// What the workers did, in the order they did it.
struct trace {
  std::mutex mutex;
  std::vector<std::size_t> started;
  std::vector<std::size_t> finished;
  std::vector<std::size_t> running;
  std::vector<std::vector<std::size_t>> side_by_side;  // the jobs running when each started
};

key_scheduler::worker recorder(trace& into, std::size_t fail_at = SIZE_MAX) {
  return [&into, fail_at](std::size_t index) {
    {
      const std::lock_guard lock(into.mutex);
      into.started.push_back(index);
      into.side_by_side.push_back(into.running);
      into.running.push_back(index);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::lock_guard lock(into.mutex);
    std::erase(into.running, index);
    if (index == fail_at) throw std::runtime_error("job " + std::to_string(index) + " failed");
    into.finished.push_back(index);
  };
}

std::size_t position(const std::vector<std::size_t>& order, std::size_t index) {
  return static_cast<std::size_t>(std::find(order.begin(), order.end(), index) - order.begin());
}

// Two tables: a key on each, statistics on each, and a key of table 1 referencing table 0,
// as the load plans them.
std::vector<job> two_tables() {
  return {
      {"pk 0", {}, {0}, {{0, mode::access_exclusive}}, 1},
      {"pk 1", {}, {1}, {{1, mode::access_exclusive}}, 5},
      {"analyze 0", {}, {0}, {{0, mode::share_update_exclusive}}, 0.1},
      {"analyze 1", {}, {1}, {{1, mode::share_update_exclusive}}, 0.1},
      {"add fk", {0}, {1}, {{1, mode::share_row_exclusive}, {0, mode::share_row_exclusive}}, 0},
      {"validate fk", {4, 2, 3}, {}, {{1, mode::share_update_exclusive}, {0, mode::row_share}}, 3},
  };
}

TEST(key_scheduler, runs_each_job_once_in_order_and_never_two_that_conflict) {
  const std::vector<job> jobs = two_tables();
  trace seen;
  {
    key_scheduler scheduler(jobs, 2, 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(scheduler.add_worker(recorder(seen)));
    EXPECT_FALSE(scheduler.add_worker(recorder(seen)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      const std::lock_guard lock(seen.mutex);
      EXPECT_TRUE(seen.started.empty()) << "a job ran before its rows were in";
    }
    scheduler.rows_done(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      const std::lock_guard lock(seen.mutex);
      for (const std::size_t index : seen.started) {
        EXPECT_TRUE(index == 0 || index == 2) << jobs[index].name << " ran before table 1's rows";
      }
    }
    scheduler.all_rows_done();
    scheduler.wait();
  }
  ASSERT_EQ(seen.finished.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(std::count(seen.started.begin(), seen.started.end(), i), 1) << jobs[i].name;
    for (const std::size_t before : jobs[i].after) {
      EXPECT_LT(position(seen.finished, before), position(seen.started, i)) << jobs[i].name;
    }
  }
  // Of one table's jobs, those whose locks conflict never ran side by side.
  const auto conflicting = [](std::size_t a, std::size_t b) {
    const std::vector<std::vector<std::size_t>> same_table = {{0, 2, 4}, {1, 3, 4, 5}};
    for (const std::vector<std::size_t>& group : same_table) {
      if (std::count(group.begin(), group.end(), a) + std::count(group.begin(), group.end(), b) ==
          2) {
        return true;
      }
    }
    return false;
  };
  for (std::size_t i = 0; i < seen.started.size(); ++i) {
    for (const std::size_t other : seen.side_by_side[i]) {
      EXPECT_FALSE(conflicting(seen.started[i], other))
          << jobs[seen.started[i]].name << " ran beside " << jobs[other].name;
    }
  }
}

TEST(key_scheduler, starts_the_job_with_the_most_work_behind_it) {
  // One worker, all rows in: table 1's key (cost 5) and its statistics, which lead to the
  // validation (cost 3), go before table 0's.
  trace seen;
  key_scheduler scheduler(two_tables(), 2, 1);
  scheduler.all_rows_done();
  scheduler.add_worker(recorder(seen));
  scheduler.wait();
  ASSERT_FALSE(seen.started.empty());
  EXPECT_TRUE(seen.started.front() == 1 || seen.started.front() == 3);
}

TEST(key_scheduler, ranks_the_ready_jobs_by_their_cost_chain_and_the_work_they_exclude) {
  // One worker, all rows in, no two jobs of equal weight: one order only is right.
  const struct {
    const char* name;
    std::vector<job> jobs;
    std::vector<std::size_t> order;
  } cases[] = {
      // The longest chain goes first, though its first job is the cheapest.
      {"chain",
       {{"a", {}, {}, {}, 5}, {"b", {}, {}, {}, 1}, {"c after b", {1}, {}, {}, 10}},
       {1, 2, 0}},
      // A cheap exclusive lock that holds back two jobs goes before a dearer job alone; the
      // two share locks then go dearest first.
      {"locks",
       {{"alone", {}, {}, {{0, mode::access_exclusive}}, 3},
        {"exclusive", {}, {}, {{1, mode::access_exclusive}}, 1},
        {"share a", {}, {}, {{1, mode::share}}, 1.1},
        {"share b", {}, {}, {{1, mode::share}}, 1.2}},
       {1, 0, 3, 2}},
      // Table 1's statistics hold back its key and the validation: 3.1 + 5 + 3.
      {"two tables", two_tables(), {3, 1, 0, 4, 2, 5}},
  };
  for (const auto& test_case : cases) {
    trace seen;
    key_scheduler scheduler(test_case.jobs, 2, 1);
    scheduler.all_rows_done();
    scheduler.add_worker(recorder(seen));
    scheduler.wait();
    EXPECT_EQ(seen.started, test_case.order) << test_case.name;
  }
}

TEST(key_scheduler, a_failure_stops_the_step_and_comes_back_from_wait) {
  // Table 0's key fails: the foreign key that needs it never starts.
  trace seen;
  key_scheduler scheduler(two_tables(), 2, 2);
  scheduler.all_rows_done();
  scheduler.add_worker(recorder(seen, 0));
  scheduler.add_worker(recorder(seen, 0));
  EXPECT_THROW(
      {
        try {
          scheduler.wait();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "job 0 failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(scheduler.failure() != nullptr);
  EXPECT_EQ(position(seen.started, 4), seen.started.size()) << "a job ran after the failure";
  EXPECT_EQ(position(seen.started, 5), seen.started.size()) << "a job ran after the failure";
}

TEST(key_scheduler, indexes_of_one_table_build_side_by_side_but_never_beside_its_statistics) {
  // Two indexes of table 0 (the server's share lock, which does not conflict with itself) and
  // the table's statistics. Each index waits until the other has started, so they must run
  // side by side; the statistics must run beside neither.
  const std::vector<job> jobs = {{"index a", {}, {0}, {{0, mode::share}}, 1},
                                 {"index b", {}, {0}, {{0, mode::share}}, 1},
                                 {"analyze", {}, {0}, {{0, mode::share_update_exclusive}}, 5}};
  trace seen;
  std::condition_variable started;
  std::size_t indexes_started = 0;
  bool indexes_met = false;
  key_scheduler scheduler(jobs, 1, 3);
  for (int i = 0; i < 3; ++i) {
    scheduler.add_worker([&](std::size_t index) {
      std::unique_lock lock(seen.mutex);
      seen.started.push_back(index);
      seen.side_by_side.push_back(seen.running);
      seen.running.push_back(index);
      if (index != 2) {
        ++indexes_started;
        started.notify_all();
        indexes_met = started.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return indexes_started == 2; }) ||
                      indexes_met;
      }
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
      std::erase(seen.running, index);
    });
  }
  scheduler.all_rows_done();
  scheduler.wait();
  EXPECT_TRUE(indexes_met) << "the two indexes did not build side by side";
  for (std::size_t i = 0; i < seen.started.size(); ++i) {
    for (const std::size_t other : seen.side_by_side[i]) {
      EXPECT_TRUE(seen.started[i] != 2 && other != 2)
          << jobs[seen.started[i]].name << " ran beside " << jobs[other].name;
    }
  }
}

}  // namespace
}  // namespace tpccgen
