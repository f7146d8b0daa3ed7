#include "process_exit.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace tpccgen {

namespace {

// The temporary files not yet committed or removed, for the signal thread to remove. Never
// destroyed: the detached signal thread may use it while static destructors run at exit.
struct temporary_registry {
  std::mutex mutex;
  std::set<std::string> paths;
};

temporary_registry& registry() {
  static auto* const instance = new temporary_registry;
  return *instance;
}

// What to do on a signal before the temporary files go. Never destroyed: the detached signal
// thread may use it while static destructors run at exit.
struct signal_cleanup_slot {
  std::mutex mutex;
  std::function<void()> cleanup;
};

signal_cleanup_slot& signal_cleanup() {
  static auto* const slot = new signal_cleanup_slot;
  return *slot;
}

// REQUIRES: the registry's lock held, to the end of the process.
void remove_temporary_files() noexcept {
  for (const std::string& path : registry().paths) ::unlink(path.c_str());
}

// The signals whose default action ends the process and that come from outside the process
// (a fault of its own, such as SIGSEGV, is not one of them).
constexpr int k_fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

// Set once a signal is to end the process: failures that its cleanup causes in other threads
// (a cancelled statement, a closed connection) are not the run's outcome.
std::atomic<bool> ending_by_signal{false};

// Waits for one of `signals`, runs the signal cleanup, removes every temporary file, and ends
// the process by that signal. The registry stays locked to the end, so no new temporary file
// appears meanwhile.
[[noreturn]] void end_by_signal(sigset_t signals) {
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  ending_by_signal.store(true);
  {
    const std::lock_guard lock(signal_cleanup().mutex);
    try {
      if (signal_cleanup().cleanup) signal_cleanup().cleanup();
    } catch (...) {
      // The process ends by the signal whatever the cleanup met.
    }
  }
  registry().mutex.lock();
  remove_temporary_files();
  // Blocked in every thread, the signal is raised on this one with its default action.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(received, &default_action, nullptr);
  sigset_t just_received;
  sigemptyset(&just_received);
  sigaddset(&just_received, received);
  pthread_sigmask(SIG_UNBLOCK, &just_received, nullptr);
  ::raise(received);
  // cppcheck-suppress unreachableCode
  ::_exit(128 + received);  // not reached: the default action ends the process
}

// Whether a failure was reported: a run reports one, though several threads may fail at once.
// The lock is held while the report is written, so that a thread that ends the process after
// a report waits until it is out.
std::mutex report_mutex;
bool failure_reported = false;

// Ends the run as a failure when an exception escapes a thread: oneTBB throws from a worker
// that cannot start another worker. Reports it as any failure is, removes every temporary
// file, and exits with status 1. A second thread that gets here waits on the lock for the end.
[[noreturn]] void end_by_uncaught_exception() {
  registry().mutex.lock();
  remove_temporary_files();
  // Nothing here allocates: memory may be what ran out.
  const char* what = "unexpected failure";
  const char* reason = "";
  try {
    if (const std::exception_ptr escaped = std::current_exception()) {
      std::rethrow_exception(escaped);
    }
  } catch (const std::bad_alloc&) {
    what = "memory: ";
    reason = std::strerror(ENOMEM);
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  report_failure(what, reason);
  ::_exit(1);
}

}  // namespace

void report_write_signals_as_errors() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void clean_up_on_fatal_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : k_fatal_signals) {
      struct sigaction at_start {};
      ::sigaction(signal_number, nullptr, &at_start);
      if (at_start.sa_handler != SIG_IGN) sigaddset(&signals, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Every thread started later inherits the mask, so only this one receives the signals.
    try {
      std::thread(end_by_signal, signals).detach();
    } catch (const std::system_error& error) {
      throw std::system_error(error.code(), "starting the signal thread");
    }
  });
}

void clean_up_on_uncaught_exceptions() { std::set_terminate(end_by_uncaught_exception); }

void wait_if_ending_by_signal() {
  if (!ending_by_signal.load()) return;
  for (;;) ::pause();
}

void report_failure(const char* what, const char* reason) {
  wait_if_ending_by_signal();
  const std::lock_guard lock(report_mutex);
  if (failure_reported) return;
  failure_reported = true;
  std::fprintf(stderr, "tpccgen: %s%s\n", what, reason);
}

std::unique_lock<std::mutex> lock_temporary_files() { return std::unique_lock(registry().mutex); }

void register_temporary_file(const std::string& path,
                             [[maybe_unused]] const std::unique_lock<std::mutex>& held) {
  registry().paths.insert(path);
}

void forget_temporary_file(const std::string& path) {
  const std::lock_guard lock(registry().mutex);
  registry().paths.erase(path);
}

void set_signal_cleanup(std::function<void()> cleanup) {
  const std::lock_guard lock(signal_cleanup().mutex);
  signal_cleanup().cleanup = std::move(cleanup);
}

}  // namespace tpccgen
