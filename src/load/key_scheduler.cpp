#include "load/key_scheduler.h"

#include <algorithm>
#include <functional>

namespace tpccgen {

key_scheduler::key_scheduler(std::vector<job> jobs, std::size_t tables, std::size_t max_workers)
    : jobs_(std::move(jobs)),
      chain_(jobs_.size(), -1),
      states_(jobs_.size(), state::pending),
      rows_in_(tables, false),
      failures_(jobs_.size()),
      left_(jobs_.size()),
      max_workers_(std::max<std::size_t>(1, max_workers)) {
  // The chain behind a job: its cost and the longest chain of the jobs that come after it.
  std::vector<std::vector<std::size_t>> followers(jobs_.size());
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    for (const std::size_t before : jobs_[i].after) followers[before].push_back(i);
  }
  const std::function<double(std::size_t)> chain = [&](std::size_t i) {
    if (chain_[i] < 0) {
      double longest = 0;
      for (const std::size_t next : followers[i]) longest = std::max(longest, chain(next));
      chain_[i] = jobs_[i].cost + longest;
    }
    return chain_[i];
  };
  for (std::size_t i = 0; i < jobs_.size(); ++i) chain(i);
}

key_scheduler::~key_scheduler() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  join();
}

bool key_scheduler::add_worker(worker run) {
  const std::lock_guard lock(mutex_);
  if (threads_.size() >= max_workers_) return false;
  threads_.emplace_back([this, run = std::move(run)] { work(run); });
  return true;
}

std::size_t key_scheduler::workers() const {
  const std::lock_guard lock(mutex_);
  return threads_.size();
}

void key_scheduler::rows_done(std::size_t table) {
  {
    const std::lock_guard lock(mutex_);
    rows_in_[table] = true;
  }
  changed_.notify_all();
}

void key_scheduler::all_rows_done() {
  {
    const std::lock_guard lock(mutex_);
    std::fill(rows_in_.begin(), rows_in_.end(), true);
  }
  changed_.notify_all();
}

std::exception_ptr key_scheduler::failure() const {
  const std::lock_guard lock(mutex_);
  return first_failure_;
}

void key_scheduler::wait() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished(); });
    stopped_ = true;
  }
  changed_.notify_all();
  join();
  for (const std::exception_ptr& thrown : failures_) {
    if (thrown) std::rethrow_exception(thrown);
  }
}

bool key_scheduler::conflict(const job& a, const job& b) {
  // Of the modes here, row share conflicts only with access exclusive, share with every mode
  // but row share and itself, and each of the others with every mode but row share, itself
  // included.
  for (const table_lock& first : a.locks) {
    for (const table_lock& second : b.locks) {
      if (first.table != second.table) continue;
      const bool either_exclusive =
          first.mode == lock_mode::access_exclusive || second.mode == lock_mode::access_exclusive;
      const bool either_row_share =
          first.mode == lock_mode::row_share || second.mode == lock_mode::row_share;
      const bool both_share = first.mode == lock_mode::share && second.mode == lock_mode::share;
      if (either_exclusive || (!either_row_share && !both_share)) return true;
    }
  }
  return false;
}

std::size_t key_scheduler::next_ready() const {
  std::size_t best = jobs_.size();
  double best_weight = -1;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (states_[i] != state::pending) continue;
    const job& candidate = jobs_[i];
    const bool ready =
        std::all_of(candidate.after.begin(), candidate.after.end(),
                    [&](std::size_t before) { return states_[before] == state::done; }) &&
        std::all_of(candidate.rows_of.begin(), candidate.rows_of.end(),
                    [&](std::size_t table) { return rows_in_[table]; });
    if (!ready) continue;
    double weight = chain_[i];
    bool blocked = false;
    for (std::size_t other = 0; other < jobs_.size() && !blocked; ++other) {
      if (other == i || states_[other] == state::done || !conflict(candidate, jobs_[other])) {
        continue;
      }
      blocked = states_[other] == state::running;
      weight += jobs_[other].cost;
    }
    if (!blocked && weight > best_weight) {
      best = i;
      best_weight = weight;
    }
  }
  return best;
}

bool key_scheduler::finished() const { return left_ == 0 || (first_failure_ && running_ == 0); }

void key_scheduler::work(const worker& run) {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t next = jobs_.size();
    changed_.wait(lock, [&] {
      if (stopped_ || first_failure_ || left_ == 0) return true;
      next = next_ready();
      return next < jobs_.size();
    });
    if (stopped_ || first_failure_ || left_ == 0) return;
    states_[next] = state::running;
    ++running_;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      run(next);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    --running_;
    if (thrown) {
      record_failure(next, thrown);
    } else {
      states_[next] = state::done;
      --left_;
    }
    changed_.notify_all();
  }
}

void key_scheduler::record_failure(std::size_t index, const std::exception_ptr& thrown) {
  failures_[index] = thrown;
  if (!first_failure_) first_failure_ = thrown;
}

void key_scheduler::join() {
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tpccgen
