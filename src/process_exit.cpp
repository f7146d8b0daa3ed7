#include "process_exit.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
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

// How long the signal cleanup may take before the process ends without it: a database that
// does not answer (a commit that waits for a standby that is down, a server gone silent) must
// not keep a signal from ending the run.
constexpr auto k_cleanup_limit = std::chrono::seconds(20);

// Starts `work` on a thread detached from its start: the process may end at any moment (a run
// that finishes while its signal is handled), and a thread created joinable and detached a
// moment later would be one left unjoined. False when no thread could be started.
bool start_detached(std::function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        const std::unique_ptr<std::function<void()>> run(
            static_cast<std::function<void()>*>(argument));
        (*run)();
        return nullptr;
      },
      owned.get());
  pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  static_cast<void>(owned.release());  // the thread owns it now
  return true;
}

// Runs the signal cleanup on a thread of its own and waits for it, at most k_cleanup_limit,
// or until another of `signals` comes; says so on stderr when it did not finish.
void run_signal_cleanup(const sigset_t& signals) {
  struct progress {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
  };
  const auto state = std::make_shared<progress>();
  const bool started = start_detached([state] {
    {
      const std::lock_guard lock(signal_cleanup().mutex);
      try {
        if (signal_cleanup().cleanup) signal_cleanup().cleanup();
      } catch (...) {
        // The process ends by the signal whatever the cleanup met.
      }
    }
    const std::lock_guard lock(state->mutex);
    state->done = true;
    state->finished.notify_all();
  });
  if (!started) return;  // no thread for it: the process ends without the cleanup
  const auto deadline = std::chrono::steady_clock::now() + k_cleanup_limit;
  const timespec slice{0, 50'000'000};
  for (;;) {
    {
      std::unique_lock lock(state->mutex);
      if (state->finished.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return state->done; })) {
        return;
      }
    }
    const char* reason = nullptr;
    if (sigtimedwait(&signals, nullptr, &slice) > 0) {
      reason = "stopped by a second signal";
    } else if (std::chrono::steady_clock::now() >= deadline) {
      reason = "the database did not answer within 20 s";
    }
    if (reason != nullptr) {
      std::fprintf(stderr,
                   "tpccgen: cleanup: %s; the load's staging area may be left, for the next "
                   "load's create step to drop\n",
                   reason);
      return;
    }
  }
}

// Waits for one of `signals`, runs the signal cleanup (for a bounded time), removes every
// temporary file, and ends the process by that signal. The registry stays locked to the end,
// so no new temporary file appears meanwhile.
[[noreturn]] void end_by_signal(sigset_t signals) {
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  ending_by_signal.store(true);
  run_signal_cleanup(signals);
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
