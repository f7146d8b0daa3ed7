#include "atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace tpccgen {

file_error::file_error(const std::string& path, int error_number)
    : std::runtime_error(path + ": " + std::strerror(error_number)) {}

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

void forget_temporary(const std::string& path) {
  const std::lock_guard lock(registry().mutex);
  registry().paths.erase(path);
}

// The signals whose default action ends the process and that come from outside the process
// (a fault of its own, such as SIGSEGV, is not one of them).
constexpr int k_fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

// Waits for one of `signals`, removes every temporary file, and ends the process by that
// signal. The registry stays locked to the end, so no new temporary file appears meanwhile.
[[noreturn]] void end_by_signal(sigset_t signals) {
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  temporary_registry& temporaries = registry();
  temporaries.mutex.lock();
  for (const std::string& path : temporaries.paths) ::unlink(path.c_str());
  // Blocked in every thread, the signal is raised on this one with its default action.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(received, &default_action, nullptr);
  sigset_t just_received;
  sigemptyset(&just_received);
  sigaddset(&just_received, received);
  pthread_sigmask(SIG_UNBLOCK, &just_received, nullptr);
  ::raise(received);
  ::_exit(128 + received);  // not reached: the default action ends the process
}

// The mode a plainly created file gets: 0666 less the process's umask.
mode_t created_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string temporary_name_for(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return directory + "." + name + ".XXXXXX";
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
  for (const std::string& path : registry().paths) ::unlink(path.c_str());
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

atomic_file::atomic_file(std::string target)
    : target_(std::move(target)), temporary_(temporary_name_for(target_)) {
  // Created and registered under one lock, so that a signal never misses it.
  const std::lock_guard lock(registry().mutex);
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) throw file_error(target_, errno);
  try {
    registry().paths.insert(temporary_);
  } catch (const std::bad_alloc&) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
    throw;
  }
}

atomic_file::~atomic_file() { discard(); }

void atomic_file::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_temporary(temporary_);
    temporary_.clear();
  }
}

void atomic_file::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw file_error(target_, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void atomic_file::commit() {
  if (::fchmod(fd_, created_file_mode()) != 0) throw file_error(target_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw file_error(target_, errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw file_error(target_, errno);
  forget_temporary(temporary_);
  temporary_.clear();
}

void report_write_signals_as_errors() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void remove_temporaries_on_fatal_signals() {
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

void report_failure(const char* what, const char* reason) {
  const std::lock_guard lock(report_mutex);
  if (failure_reported) return;
  failure_reported = true;
  std::fprintf(stderr, "tpccgen: %s%s\n", what, reason);
}

void remove_temporaries_on_uncaught_exceptions() { std::set_terminate(end_by_uncaught_exception); }

}  // namespace tpccgen
