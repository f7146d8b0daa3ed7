// The check of a run's target files before anything is generated: each must be a name that an
// atomic file can later replace, so that a run that cannot finish fails at once, before any
// table is replaced, instead of after generating gigabytes. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpccgen {

// Checks that `directory` exists and is a directory. Throws file_error naming it.
void check_directory(const std::string& directory);

// Checks every target path ("<directory>/<table>.csv", or any other name a sink writes):
// its directory exists, is a directory, and this process may create files in it; the target
// is missing or is something a rename can replace (a file, a symbolic link, which is replaced
// and not followed), not a directory, and not another user's file in a sticky directory.
// Throws file_error naming the directory when it is missing or not one, else the target.
void check_targets(const std::vector<std::string>& paths);

// The bytes free for this process in the file system of `directory` (statvfs's blocks
// available to it). Throws file_error naming the directory when statvfs fails.
std::uint64_t free_bytes(const std::string& directory);

// Checks that the file system of `directory` has `bytes` free for this process (statvfs's
// blocks available to it). Throws file_error naming the directory when statvfs fails, and
// std::runtime_error "<directory>: needs about 1.3 GB, 200 MB free; --no-space-check writes
// anyway" when the bytes do not fit.
void check_free_space(const std::string& directory, std::uint64_t bytes);

}  // namespace tpccgen
