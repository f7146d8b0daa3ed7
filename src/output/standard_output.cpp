#include "output/standard_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "atomic_file.h"

namespace tpccgen {

namespace {

// Ends the process by SIGPIPE whatever SIGPIPE's disposition and this thread's mask were.
[[noreturn]] void die_by_sigpipe() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGPIPE, &default_action, nullptr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
  // Should the signal not end the process after all, end it with the status a shell gives it.
  // cppcheck-suppress unreachableCode
  ::_exit(128 + SIGPIPE);
}

}  // namespace

stdout_sink::stdout_sink() {
  // A pipe's default 64 KiB makes the writer wait on the reader every 64 KiB; a block is a few
  // hundred KiB. Ask for the largest size an unprivileged process may set; a refusal leaves
  // the pipe as it was.
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode)) {
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, k_pipe_bytes);
  }
}

void stdout_sink::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, std::min(size, k_write_bytes));
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) die_by_sigpipe();
      throw file_error("stdout", errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

std::unique_ptr<table_sink> stdout_sinks::open(const table_entry&) {
  auto sink = std::make_unique<stdout_sink>();
  add_compression(*sink, compression_, "stdout");
  return sink;
}

}  // namespace tpccgen
