#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "generation.h"
#include "plan.h"
#include "process_exit.h"
#include "shards/combine_shards.h"

namespace {

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no file the run opens
// later takes one of those numbers and receives console output meant for it. open() takes the
// lowest free number, and every lower one is open by then, so each lands on its own number.
// Sets `stdout_closed` when descriptor 1 was closed. False if /dev/null cannot be opened.
bool open_closed_standard_descriptors(bool& stdout_closed) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool stdout_closed = false;
  if (!open_closed_standard_descriptors(stdout_closed)) return tpccgen::k_exit_failure;
  tpccgen::report_write_signals_as_errors();
  tpccgen::run_options options;
  const int status = tpccgen::parse_command_line(argc, argv, options, stdout, stderr);
  if (status >= 0) return status;
  // A table meant for standard output would go into the /dev/null that stands in for it.
  if (stdout_closed && options.directory == tpccgen::k_standard_output) {
    std::fputs("tpccgen: standard output is closed\n", stderr);
    return tpccgen::k_exit_failure;
  }
  if (options.plan) return tpccgen::print_plan(options, stdout);
  const int run_status = options.shard_directories.empty() ? tpccgen::run_generation(options)
                                                           : tpccgen::combine_shards(options);
  if (run_status != tpccgen::k_exit_success) {
    tpccgen::wait_if_ending_by_signal();
    // A run that failed may leave oneTBB's workers running, or failing to start, in a state
    // that the library's static destructors cannot take: end without running them.
    std::fflush(nullptr);
    std::_Exit(run_status);
  }
  return run_status;
}
