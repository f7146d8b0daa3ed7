// A program started as a child process by a test: the one way the test suites fork and exec,
// with stdin on /dev/null, stdout and stderr where the caller says, descriptors 0 to 2 only,
// default signal handling, and the faults a test asks for set up before exec. Used from one
// thread of the test at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_child {

// How a child process starts, besides its arguments and environment.
struct process_setup {
  // Resource limits (RLIMIT_FSIZE, RLIMIT_NPROC, RLIMIT_AS, RLIMIT_NOFILE) and their values,
  // soft and hard alike. SIGXFSZ is left at its default action, which ends the process unless
  // the program ignores it.
  std::vector<std::pair<int, std::uintmax_t>> resource_limits;
  // When this process is root, run the child as `unprivileged_user` (and the group of that
  // number), for whom permissions and the process limit hold.
  bool unprivileged = false;
  uid_t unprivileged_user = 65534;
  // Descriptors among 0, 1 and 2 that the program starts with closed.
  std::vector<int> closed_descriptors;
  // Signals the program starts with ignored, as under nohup or in a script's background job.
  std::vector<int> ignored_signals;
  // Run in a process group of its own, whose id is the child's pid, so that a signal can be
  // sent to the whole group as a terminal sends Ctrl-C.
  bool own_process_group = false;
  // Run with /proc hidden under an empty tmpfs, in a mount namespace of the child's own, so
  // that the program cannot link an unnamed file and falls back to named temporary files.
  bool without_proc = false;
  // The umask the program starts with, instead of this process's.
  std::optional<mode_t> umask;
};

// Starts `argv` (argv[0] looked up on PATH when it holds no slash) with the environment of this
// process with `env` ("NAME=value") put over it, stdin on /dev/null, stdout on `out_fd` and
// stderr on `err_fd`. Returns the child's pid. When a step in the child fails before exec, the
// child says so on stderr and exits with status 127.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
            int err_fd, const process_setup& setup = {});

// Waits for the child `pid` to end and returns its wait status.
int wait_for(pid_t pid);

}  // namespace test_child
