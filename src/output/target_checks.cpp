#include "output/target_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "atomic_file.h"
#include "output/size_estimate.h"

namespace tpccgen {

namespace {

// The directory part of `path`: "." when it has none, "/" for a file at the root.
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  const auto end = path.find_last_not_of('/', slash);  // the slashes before the name go
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

struct stat directory_status(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) throw file_error(directory, errno);
  if (!S_ISDIR(status.st_mode)) throw file_error(directory, ENOTDIR);
  return status;
}

void check_target(const std::string& path) {
  const std::string directory = directory_of(path);
  const struct stat place = directory_status(directory);
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw file_error(path, errno);
  }
  struct stat target {};
  if (::lstat(path.c_str(), &target) != 0) {
    if (errno == ENOENT) return;
    throw file_error(path, errno);
  }
  if (S_ISDIR(target.st_mode)) throw file_error(path, EISDIR);
  // In a sticky directory (/tmp) only the owner of a file or of the directory may replace it.
  const uid_t user = ::geteuid();
  if ((place.st_mode & S_ISVTX) != 0 && user != 0 && target.st_uid != user &&
      place.st_uid != user) {
    throw file_error(path, EPERM);
  }
}

}  // namespace

void check_directory(const std::string& directory) { directory_status(directory); }

void check_targets(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) check_target(path);
}

std::uint64_t free_bytes(const std::string& directory) {
  struct statvfs space {};
  if (::statvfs(directory.c_str(), &space) != 0) throw file_error(directory, errno);
  return static_cast<std::uint64_t>(space.f_bavail) * static_cast<std::uint64_t>(space.f_frsize);
}

void check_free_space(const std::string& directory, std::uint64_t bytes) {
  const std::uint64_t available = free_bytes(directory);
  if (bytes <= available) return;
  throw std::runtime_error(directory + ": needs about " + byte_size_text(bytes) + ", " +
                           byte_size_text(available) +
                           " free; --no-space-check writes anyway (a file system that "
                           "compresses may hold it)");
}

}  // namespace tpccgen
