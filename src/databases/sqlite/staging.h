// The staging file of a SQLite load: a hidden database file beside the target, where the
// steps build the tables and the load record until the keys step renames it over the target.
// Its name is short and fixed for the target (".tpccgen-staging-<hash of the file name>.db"),
// so that the steps of one load find it, a target name of any legal length leaves room for it
// and its journal, and a load killed outright leaves one file, which the next load of that
// target reuses or removes, never a pile of them. A running load holds a lock on it (flock),
// which tells its file apart from one a killed load left.
//
// Used from one thread.
#pragma once

#include <string>

namespace tpccgen {

class sqlite_staging {
 public:
  enum class start {
    fresh,     // a new, empty staging file: one a stopped load left is emptied
    existing,  // the staging file an earlier step made
  };

  // Opens and locks the staging file of `target`. `owned`: removed on destruction unless put in
  // place (a load run whole, or a step that made it and failed). Throws load_error naming the
  // target: another load holds it, it does not exist (existing), it cannot be made.
  sqlite_staging(const std::string& target, start how, bool owned);
  ~sqlite_staging();
  sqlite_staging(const sqlite_staging&) = delete;
  sqlite_staging& operator=(const sqlite_staging&) = delete;

  const std::string& path() const { return path_; }

  // From now on the staging file stays when this is destroyed: a step made it for the next.
  void keep();
  // Renames the staging file over the target, which must not exist unless `replace`. The
  // database must be closed. Throws load_error.
  void put_in_place(bool replace);

 private:
  // Removed when this is destroyed unless put in place, and by a signal that ends the process.
  void own();
  void remove_files() const noexcept;

  std::string target_;
  std::string path_;
  int fd_ = -1;  // holds the lock
  bool owned_;
  bool placed_ = false;
};

// The staging file's path for `target`, for messages and tests.
std::string sqlite_staging_path(const std::string& target);

}  // namespace tpccgen
