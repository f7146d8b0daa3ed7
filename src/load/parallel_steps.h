// Runs the numbered jobs of one load step (a key each, a table's statistics) on several
// threads at once, each thread with a session of its own. A failure stops the step: no job
// starts after it, and once the running ones end, the failure of the lowest-numbered job is
// rethrown, so the message does not depend on which thread met its fault first.
#pragma once

#include <cstddef>
#include <functional>

namespace tpccgen {

// Calls job(index, worker) for every index in 0..count on `workers` threads (worker in
// 0..workers), each index once.
void run_in_parallel(std::size_t count, std::size_t workers,
                     const std::function<void(std::size_t index, std::size_t worker)>& job);

}  // namespace tpccgen
