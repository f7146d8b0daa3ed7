/*
 * Builds a database under a hidden name derived from the target's and renames it over the target
 * at the end. The constructor opens the file, locks it and only then empties it; an owned file is
 * removed by the destructor or a signal unless put_in_place() or keep() came first. The open
 * descriptor carries the lock for the object's whole life.
 */
#include "databases/sqlite/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "load/load_error.h"
#include "process_exit.h"

namespace tpccgen {

namespace {

constexpr const char* k_journal_suffix = "-journal";

// FNV-1a, 64 bits: a short, stable name for any file name.
std::uint64_t name_hash(const std::string& name) {
  // The steps of a load find each other's file through this value, so it must come out the same in
  // every run.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : name) {
    // Without the cast, bytes above 127 would hash differently where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

}  // namespace

std::string sqlite_staging_path(const std::string& target) {
  // "data/tpcc.db" splits into "data/" and "tpcc.db"; staying in the target's directory lets a
  // plain rename() move the file.
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, name_hash(name));
  return directory + ".tpccgen-staging-" + hash + ".db";
}

sqlite_staging::sqlite_staging(const std::string& target, start how, bool owned)
    : target_(target), path_(sqlite_staging_path(target)), owned_(owned) {
  // No O_TRUNC here: until the lock is held, the file may belong to a running load.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (how == start::fresh ? O_CREAT : 0);
  fd_ = ::open(path_.c_str(), flags, 0666);
  if (fd_ < 0) {
    const int error = errno;
    owned_ = false;
    if (error == ENOENT) {
      throw load_error(target_ + ": no staging file " + path_ + ": run --load-step create first");
    }
    throw load_error(reason(path_, error));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    owned_ = false;
    if (error == EWOULDBLOCK) {
      throw load_error(target_ + ": another load into it is running (it holds " + path_ + ")");
    }
    throw load_error(reason(path_, error));
  }
  if (how == start::fresh) {
    // What a stopped load left goes: its rows, and the journal that would roll them back in.
    if (::ftruncate(fd_, 0) != 0 ||
        (::unlink((path_ + k_journal_suffix).c_str()) != 0 && errno != ENOENT)) {
      // Saved first, as the removal below may change errno.
      const int error = errno;
      remove_files();
      ::close(fd_);
      fd_ = -1;
      throw load_error(reason(path_, error));
    }
  }
  // Last, so that a constructor that throws leaves no signal cleanup pointing at a dead object.
  if (owned_) own();
}

void sqlite_staging::own() {
  owned_ = true;
  // A signal that ends the process takes the staging file with it.
  set_signal_cleanup([this] { remove_files(); });
}

sqlite_staging::~sqlite_staging() {
  if (owned_) set_signal_cleanup({});
  // Removed before the close gives up the lock; afterwards the path could be another load's file.
  if (owned_ && !placed_) remove_files();
  if (fd_ >= 0) ::close(fd_);
}

void sqlite_staging::keep() {
  if (owned_) set_signal_cleanup({});
  owned_ = false;
}

void sqlite_staging::remove_files() const noexcept {
  ::unlink(path_.c_str());
  ::unlink((path_ + k_journal_suffix).c_str());
}

void sqlite_staging::put_in_place(bool replace) {
  struct stat status {};
  // lstat() also counts a dangling symbolic link as an existing target.
  if (!replace && ::lstat(target_.c_str(), &status) == 0) {
    throw load_error(target_ + ": appeared during the load; --replace replaces it");
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) throw load_error(reason(target_, errno));
  placed_ = true;
}

}  // namespace tpccgen
