// A file that appears whole or not at all. Bytes go to a file in the target's directory that
// has no name (O_TMPFILE) where the file system allows, else a hidden temporary file; commit()
// gives it a hidden name if it has none and renames it over the target once every byte is
// written and the file is closed. The target is replaced, never written through: a symbolic
// link is replaced, not followed; another hard link keeps the old bytes; the mode comes from
// the umask. Destroyed uncommitted, it removes the temporary file, and the target stays as it
// was. One atomic_file is used from one thread at a time.
#pragma once

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tpccgen {

// A failure on a named file: what() is "<path>: <reason>".
class file_error : public std::runtime_error {
 public:
  file_error(const std::string& path, int error_number);
};

class atomic_file {
 public:
  // Where the bytes go until commit(): a file without a name where the file system allows,
  // else a hidden named one; always the named one for a writer that opens it by name.
  enum class temporary_kind { unnamed_where_possible, named };

  // Creates the temporary file beside `target`. Throws file_error naming `target`.
  explicit atomic_file(std::string target,
                       temporary_kind kind = temporary_kind::unnamed_where_possible);
  ~atomic_file();
  atomic_file(const atomic_file&) = delete;
  atomic_file& operator=(const atomic_file&) = delete;

  // Throws file_error naming the target (disk full, I/O error).
  void write(const char* data, std::size_t size);
  // Closes the temporary file and renames it over the target. Throws file_error.
  void commit();

  const std::string& target() const { return target_; }
  // The hidden file the bytes go to until commit(), for a writer that opens it by name: empty
  // unless the kind is `named`.
  const std::string& temporary() const { return temporary_; }

 private:
  void discard() noexcept;
  // Gives the unnamed file a hidden name, registered for the signal thread.
  void give_a_name();
  // Registers temporary_ under `held`, the registry's lock, or removes it and throws when
  // memory runs out.
  void register_temporary(const std::unique_lock<std::mutex>& held);

  std::string target_;
  std::string temporary_;  // the temporary file's name; empty while it has none
  int fd_ = -1;
};

}  // namespace tpccgen
