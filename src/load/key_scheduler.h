// Runs the jobs of a load's keys step (a primary key or an index, a table's statistics, a
// foreign key added or validated) each as soon as it can run, on the workers (database sessions)
// handed to it, while other tables may still be streaming their rows. A job is ready once the jobs
// it comes after are done and the rows of the tables it needs are in; of the ready jobs, one whose
// table locks would conflict with a running job's is held back, since it would only wait on the
// server, holding a session. The ready job with the most work behind it goes first: its own
// cost, the longest chain of jobs after it and the cost of the jobs it excludes by its locks.
//
// A failure stops the step: no job starts after it, and once the running ones end, wait()
// rethrows the failure of the lowest-numbered failed job, so the message does not depend on
// which worker met its fault first. Thread-safe; each worker runs on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tpccgen {

class key_scheduler {
 public:
  // The table locks the server takes, weakest first, of those the keys step's statements take.
  enum class lock_mode {
    row_share,
    share_update_exclusive,
    share,
    share_row_exclusive,
    access_exclusive
  };
  struct table_lock {
    std::size_t table;
    lock_mode mode;
  };
  struct job {
    std::string name;
    std::vector<std::size_t> after;    // jobs that must be done first
    std::vector<std::size_t> rows_of;  // tables whose rows must be in first
    std::vector<table_lock> locks;
    double cost = 0;  // an estimate, in any unit the jobs share
  };
  // Runs the numbered job on the worker's own session; throws on failure.
  using worker = std::function<void(std::size_t job)>;

  // At most `max_workers` workers run, at least one.
  key_scheduler(std::vector<job> jobs, std::size_t tables, std::size_t max_workers);
  // Stops and joins the workers; the owner first breaks off what they run, if it must be quick.
  ~key_scheduler();
  key_scheduler(const key_scheduler&) = delete;
  key_scheduler& operator=(const key_scheduler&) = delete;

  // Starts a worker, on a thread of its own, that takes ready jobs until the step ends; false,
  // starting none, when the workers are as many as they may be.
  bool add_worker(worker run);
  std::size_t workers() const;
  // The rows of `table`, or of every table, are in.
  void rows_done(std::size_t table);
  void all_rows_done();
  // The first failure met, null while there is none.
  std::exception_ptr failure() const;
  // Waits until every job is done, or until one failed and the running ones ended, then joins
  // the workers; rethrows the failure of the lowest-numbered failed job.
  void wait();

 private:
  enum class state { pending, running, done };

  static bool conflict(const job& a, const job& b);
  // The ready job to run next, or jobs_.size() when none is; with the mutex held.
  std::size_t next_ready() const;
  bool finished() const;
  void work(const worker& run);
  // With the mutex held.
  void record_failure(std::size_t index, const std::exception_ptr& thrown);
  void join();

  std::vector<job> jobs_;
  std::vector<double> chain_;  // a job's cost and the longest chain of jobs after it
  std::vector<state> states_;
  std::vector<bool> rows_in_;
  std::vector<std::exception_ptr> failures_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::exception_ptr first_failure_;
  std::size_t running_ = 0;
  std::size_t left_;
  std::size_t max_workers_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tpccgen
