#include "load/parallel_steps.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace tpccgen {

void run_in_parallel(std::size_t count, std::size_t workers,
                     const std::function<void(std::size_t index, std::size_t worker)>& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> failures(count);
  std::vector<std::thread> threads;
  workers = std::max<std::size_t>(1, std::min(workers, count));
  for (std::size_t worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      for (;;) {
        const std::size_t index = next++;
        if (index >= count || failed) return;
        try {
          job(index, worker);
        } catch (...) {
          failures[index] = std::current_exception();
          failed = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace tpccgen
