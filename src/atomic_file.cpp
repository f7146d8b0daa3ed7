#include "atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace tpccgen {

file_error::file_error(const std::string& path, int error_number)
    : std::runtime_error(path + ": " + std::strerror(error_number)) {}

namespace {

// The temporary files not yet committed or removed, for the interrupt handler to remove.
std::mutex temporaries_mutex;
std::set<std::string> temporaries;

void forget_temporary(const std::string& path) {
  const std::lock_guard lock(temporaries_mutex);
  temporaries.erase(path);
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

}  // namespace

atomic_file::atomic_file(std::string target)
    : target_(std::move(target)), temporary_(temporary_name_for(target_)) {
  // Created and registered under one lock, so that an interrupt never misses it.
  const std::lock_guard lock(temporaries_mutex);
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) throw file_error(target_, errno);
  temporaries.insert(temporary_);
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

void remove_temporaries_on_interrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Every thread started later inherits the mask, so only this one receives the signals.
    std::thread([signals] {
      int received = 0;
      while (sigwait(&signals, &received) != 0) {
      }
      std::lock_guard lock(temporaries_mutex);
      for (const std::string& path : temporaries) ::unlink(path.c_str());
      ::_exit(128 + received);
    }).detach();
  });
}

}  // namespace tpccgen
