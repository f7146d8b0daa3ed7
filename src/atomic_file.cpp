#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "process_exit.h"

namespace tpccgen {

file_error::file_error(const std::string& path, int error_number)
    : std::runtime_error(path + ": " + std::strerror(error_number)) {}

namespace {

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
  const std::unique_lock lock = lock_temporary_files();
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) throw file_error(target_, errno);
  register_temporary(lock);
}

atomic_file::~atomic_file() { discard(); }

void atomic_file::register_temporary(const std::unique_lock<std::mutex>& held) {
  try {
    register_temporary_file(temporary_, held);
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
    forget_temporary_file(temporary_);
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
  const std::unique_lock lock = lock_temporary_files();
  std::string name = temporary_pattern_for(target_);
  for (;;) {
    fill_unique_suffix(name);
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      break;
    }
    if (errno != EEXIST) throw file_error(target_, errno);
  }
  temporary_ = std::move(name);
  register_temporary(lock);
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
  forget_temporary_file(temporary_);
  temporary_.clear();
}

}  // namespace tpccgen
