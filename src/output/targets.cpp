#include "output/targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_file.h"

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

}  // namespace tpccgen
