#include "atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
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

void forget_temporary(const std::string& path) {
  const std::lock_guard lock(registry().mutex);
  registry().paths.erase(path);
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
  // cppcheck-suppress unreachableCode
  ::_exit(128 + received);  // not reached: the default action ends the process
}

// The mode a plainly created file gets: 0666 less the process's umask. Read once, before main,
// while the process has one thread: reading the umask means setting it, which must not happen
// while another thread creates a file.
const mode_t k_created_file_mode = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}();

std::string directory_of(const std::string& target) {
  const auto slash = target.rfind('/');
  return slash == std::string::npos ? "." : target.substr(0, slash + 1);
}

// The hidden name of `target`'s temporary file, its last six characters "XXXXXX".
std::string temporary_pattern_for(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return directory + "." + name + ".XXXXXX";
}

// Fills the trailing "XXXXXX" of `pattern` with letters and digits that differ from call to
// call and from process to process (a collision only costs another try).
void fill_unique_suffix(std::string& pattern) {
  static std::atomic<std::uint64_t> calls{0};
  std::uint64_t bits =
      static_cast<std::uint64_t>(::getpid()) << 40 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      calls.fetch_add(1) * 0x9e3779b97f4a7c15ULL;
  constexpr std::string_view k_digits =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t at = pattern.size() - 6; at < pattern.size(); ++at) {
    bits = (bits ^ (bits >> 31)) * 0xbf58476d1ce4e5b9ULL;  // mixed again for each character
    pattern[at] = k_digits[bits % k_digits.size()];
  }
}

// Whether a descriptor's file can be linked by name through /proc/self/fd.
bool can_link_descriptors() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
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

atomic_file::atomic_file(std::string target, temporary_kind kind) : target_(std::move(target)) {
  // An unnamed file, where the file system allows: a killed run leaves nothing behind.
  if (kind == temporary_kind::unnamed_where_possible && can_link_descriptors()) {
    fd_ = ::open(directory_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: nor has the kernel.
    if (errno != EOPNOTSUPP && errno != EISDIR) throw file_error(target_, errno);
  }
  // Else a named one, created and registered under one lock, so that a signal never misses it.
  temporary_ = temporary_pattern_for(target_);
  const std::lock_guard lock(registry().mutex);
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) throw file_error(target_, errno);
  register_temporary();
}

atomic_file::~atomic_file() { discard(); }

void atomic_file::register_temporary() {
  try {
    registry().paths.insert(temporary_);
  } catch (const std::bad_alloc&) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    throw;
  }
}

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

void atomic_file::give_a_name() {
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
  const std::lock_guard lock(registry().mutex);
  std::string name = temporary_pattern_for(target_);
  for (;;) {
    fill_unique_suffix(name);
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      break;
    }
    if (errno != EEXIST) throw file_error(target_, errno);
  }
  temporary_ = std::move(name);
  register_temporary();
}

void atomic_file::commit() {
  if (temporary_.empty()) {
    // The unnamed file gets a hidden name, then the name of the table: a file cannot be
    // renamed into place without a name, and linkat cannot replace an existing one.
    give_a_name();
  } else if (::fchmod(fd_, k_created_file_mode) != 0) {
    // mkostemp created the named one with mode 0600.
    throw file_error(target_, errno);
  }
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

void remove_temporaries_on_uncaught_exceptions() { std::set_terminate(end_by_uncaught_exception); }

void set_signal_cleanup(std::function<void()> cleanup) {
  const std::lock_guard lock(signal_cleanup().mutex);
  signal_cleanup().cleanup = std::move(cleanup);
}

}  // namespace tpccgen
