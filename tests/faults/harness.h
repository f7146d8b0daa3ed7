// What the fault tests share: a scratch directory that removes itself, a picture of a directory
// tree to compare before and after a failure, and the program run as a child process under a
// real fault (a file-size limit, an unprivileged user, a full stdout), waited on at once or
// signalled while it runs. Used from the test's main thread only.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace tpccgen::faults {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, readable by every user. On
// destruction it detaches the filesystems mounted in it, restores write permission where a
// test took it away, and removes everything in it.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const fs::path& path() const { return path_; }
  // Creates the subdirectory `name` and returns its path.
  fs::path make_dir(const std::string& name) const;
  // Creates the subdirectory `name` with a tmpfs of `bytes` mounted on it. Returns nullopt when
  // this process may not mount filesystems.
  std::optional<fs::path> make_tmpfs(const std::string& name, std::uintmax_t bytes);

 private:
  fs::path path_;
  std::vector<fs::path> mounts_;
};

// One entry of a tree: its kind ('f' file, 'd' directory, 'l' symbolic link, '?' other), its
// permission bits, and for a file its size and a hash of its bytes, for a link its target.
struct entry_state {
  char kind = '?';
  unsigned mode = 0;
  std::uintmax_t size = 0;
  std::uint64_t hash = 0;
  std::string link;
  bool operator==(const entry_state&) const = default;
};

// Every entry under `root` by its path relative to `root`; links are recorded (under their own
// name), not followed.
// Two equal snapshots: nothing in the tree changed.
using tree_snapshot = std::map<std::string, entry_state>;
tree_snapshot snapshot(const fs::path& root);
std::string describe(const tree_snapshot& tree);  // one line per entry, for failure messages

// The entries of `directory` whose names start with "." (the program's temporary files).
std::vector<std::string> hidden_entries(const fs::path& directory);

// How a child process is started: the setup of test_child::process_setup, plus where its
// stdout goes and what it runs.
struct child_setup : test_child::process_setup {
  // Where the child's stdout goes instead of a file that wait() reads back (e.g. "/dev/full").
  std::optional<fs::path> stdout_path;
  // Run this bash script instead of the program, with the program's path as $0 and the
  // arguments as $1...
  std::optional<std::string> shell_script;
};

struct child_result {
  int wait_status = 0;
  std::string out;
  std::string err;

  bool exited() const;
  int exit_code() const;  // -1 when the child did not exit
  int signal() const;     // 0 when the child was not killed by a signal
  std::vector<std::string> out_lines() const;
};

// The program started as a child process, with arguments and the environment of this process
// plus TZ=UTC. Destroyed while still running, it kills the child and waits for it.
class child {
 public:
  explicit child(const std::vector<std::string>& arguments, const child_setup& setup = {});
  ~child();
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  pid_t pid() const { return pid_; }
  void send(int signal_number) const;
  // Sends the signal to the child's process group (see child_setup::own_process_group).
  void send_to_group(int signal_number) const;
  // Whether the child has ended; it stays waitable.
  bool finished() const;
  // Everything the child has written on stdout (unless it goes elsewhere) and stderr so far.
  std::string out_so_far() const;
  std::string err_so_far() const;
  child_result wait();

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

// Starts the program and waits for it.
child_result run(const std::vector<std::string>& arguments, const child_setup& setup = {});

// `arguments` with those that fix every byte of a run: the seed, a pinned clock, no progress bar.
std::vector<std::string> pinned(std::vector<std::string> arguments, std::uint64_t seed);

// The tree holds the same entries as `before`, each as it was or, for those in `replaceable`,
// replaced by that entry's new file.
void expect_old_or_new(const tree_snapshot& after, const tree_snapshot& before,
                       const tree_snapshot& replaceable);

// Runs the program into `directory` with pinned(arguments, seed), so that two calls with the
// same arguments and seed write the same bytes.
child_result generate(const fs::path& directory, std::vector<std::string> arguments,
                      std::uint64_t seed);

// Success: exit status 0. Otherwise the failure shows the status and the child's stderr.
::testing::AssertionResult succeeded(const child_result& result);

// The size of the largest file in `directory` that some process holds open: a table being
// written, whether its temporary file has a name or not. 0 when there is none.
std::uintmax_t largest_open_file(const fs::path& directory);

// The signals whose default action ends the process and that the program must end by, in
// their usual order, and the name of each, for test listings.
extern const std::vector<int> k_fatal_signals;
std::string signal_name(int signal_number);

// Calls `ready` every millisecond until it holds (true) or `limit` passes (false).
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::minutes(2));

}  // namespace tpccgen::faults
