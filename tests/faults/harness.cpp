#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tpccgen::faults {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::uint64_t hash_of_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t hash = 14695981039346656037ULL;  // 64-bit FNV-1a
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      hash = (hash ^ static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)])) *
             1099511628211ULL;
    }
  }
  return hash;
}

entry_state state_of(const fs::path& entry) {
  struct stat status {};
  if (::lstat(entry.c_str(), &status) != 0) fail("lstat " + entry.string());
  entry_state state;
  state.mode = status.st_mode & 07777;
  if (S_ISREG(status.st_mode)) {
    state.kind = 'f';
    state.size = static_cast<std::uintmax_t>(status.st_size);
    state.hash = hash_of_file(entry);
  } else if (S_ISDIR(status.st_mode)) {
    state.kind = 'd';
  } else if (S_ISLNK(status.st_mode)) {
    state.kind = 'l';
    state.link = fs::read_symlink(entry).string();
  }
  return state;
}

// A file that keeps a child's output, not inherited by the programs started later.
std::FILE* output_file() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) fail("tmpfile");
  ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
  return file;
}

std::string read_all(std::FILE* file) {
  std::string text;
  if (file == nullptr) return text;
  char chunk[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(::fileno(file), chunk, sizeof chunk, at);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

}  // namespace

scratch_dir::scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "tpccgen-faults.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
  // An unprivileged child must reach the directories inside.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

scratch_dir::~scratch_dir() {
  for (const fs::path& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
  std::error_code ignored;
  for (auto entry = fs::recursive_directory_iterator(path_, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

fs::path scratch_dir::make_dir(const std::string& name) const {
  fs::path directory = path_ / name;
  fs::create_directories(directory);
  return directory;
}

std::optional<fs::path> scratch_dir::make_tmpfs(const std::string& name, std::uintmax_t bytes) {
  const fs::path directory = make_dir(name);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tpccgen-faults", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
    return std::nullopt;
  }
  mounts_.push_back(directory);
  return directory;
}

tree_snapshot snapshot(const fs::path& root) {
  tree_snapshot tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    tree[entry.path().lexically_relative(root).string()] = state_of(entry.path());
  }
  return tree;
}

std::string describe(const tree_snapshot& tree) {
  std::ostringstream text;
  for (const auto& [name, state] : tree) {
    text << "  " << name << " " << state.kind << " " << std::oct << state.mode << std::dec << " "
         << state.size << " " << std::hex << state.hash << std::dec
         << (state.link.empty() ? "" : " -> " + state.link) << "\n";
  }
  return text.str();
}

std::vector<std::string> hidden_entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

bool child_result::exited() const { return WIFEXITED(wait_status); }
int child_result::exit_code() const { return exited() ? WEXITSTATUS(wait_status) : -1; }
int child_result::signal() const { return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }

std::vector<std::string> child_result::out_lines() const {
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

namespace {

// A copy of the program that user 65534 can run wherever the build tree lives (a checkout
// under /root, say, is closed to other users). Made once, removed at exit.
class unprivileged_program {
 public:
  unprivileged_program() {
    std::string pattern = (fs::temp_directory_path() / "tpccgen-faults-bin.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    directory_ = pattern;
    path_ = directory_ / "tpccgen";
    fs::copy_file(TPCCGEN_BINARY, path_);
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(directory_, readable);
    fs::permissions(path_, readable);
  }
  ~unprivileged_program() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  unprivileged_program(const unprivileged_program&) = delete;
  unprivileged_program& operator=(const unprivileged_program&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path directory_;
  fs::path path_;
};

std::string program_for(const child_setup& setup) {
  if (!setup.unprivileged || ::geteuid() != 0) return TPCCGEN_BINARY;
  static const unprivileged_program copy;
  return copy.path().string();
}

}  // namespace

child::child(const std::vector<std::string>& arguments, const child_setup& setup) {
  std::vector<std::string> argv{program_for(setup)};
  if (setup.shell_script) argv.insert(argv.begin(), {"/bin/bash", "-c", *setup.shell_script});
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  err_ = output_file();
  int out_fd = -1;
  if (setup.stdout_path) {
    out_fd = ::open(setup.stdout_path->c_str(), O_WRONLY | O_CLOEXEC);
    if (out_fd < 0) fail("open " + setup.stdout_path->string());
  } else {
    out_ = output_file();
    out_fd = ::fileno(out_);
  }
  pid_ = test_child::spawn(argv, {"TZ=UTC"}, out_fd, ::fileno(err_), setup);
  if (setup.stdout_path) ::close(out_fd);
}

child::~child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ != nullptr) std::fclose(out_);
  if (err_ != nullptr) std::fclose(err_);
}

void child::send(int signal_number) const {
  if (::kill(pid_, signal_number) != 0) fail("kill");
}

void child::send_to_group(int signal_number) const {
  if (::kill(-pid_, signal_number) != 0) fail("kill");
}

bool child::finished() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

std::string child::out_so_far() const { return read_all(out_); }
std::string child::err_so_far() const { return read_all(err_); }

child_result child::wait() {
  child_result result;
  result.wait_status = test_child::wait_for(pid_);
  pid_ = -1;
  result.out = read_all(out_);
  result.err = read_all(err_);
  return result;
}

child_result run(const std::vector<std::string>& arguments, const child_setup& setup) {
  return child(arguments, setup).wait();
}

std::vector<std::string> pinned(std::vector<std::string> arguments, std::uint64_t seed) {
  arguments.insert(arguments.end(), {"--seed", std::to_string(seed), "--now", "2024-03-01 12:00:00",
                                     "--no-progress"});
  return arguments;
}

child_result generate(const fs::path& directory, std::vector<std::string> arguments,
                      std::uint64_t seed) {
  arguments.insert(arguments.begin(), {"-o", directory.string()});
  return run(pinned(std::move(arguments), seed));
}

void expect_old_or_new(const tree_snapshot& after, const tree_snapshot& before,
                       const tree_snapshot& replaceable) {
  EXPECT_EQ(after.size(), before.size()) << "found:\n" << describe(after);
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else if (found->second != state) {
      const auto replaced = replaceable.find(name);
      EXPECT_TRUE(replaced != replaceable.end() && replaced->second == found->second)
          << name << " is neither the old file nor the new one:\n"
          << describe(after);
    }
  }
}

::testing::AssertionResult succeeded(const child_result& result) {
  if (result.exit_code() == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "exit status " << result.exit_code() << ", signal " << result.signal() << ", stderr:\n"
         << result.err;
}

std::uintmax_t largest_open_file(const fs::path& directory) {
  const std::string inside = directory.string() + "/";
  std::uintmax_t largest = 0;
  std::error_code gone;  // processes and their files come and go meanwhile
  for (auto process = fs::directory_iterator("/proc", gone); process != fs::directory_iterator();
       process.increment(gone)) {
    const std::string name = process->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (auto fd = fs::directory_iterator(process->path() / "fd", gone);
         fd != fs::directory_iterator(); fd.increment(gone)) {
      const std::string file = fs::read_symlink(fd->path(), gone).string();
      if (gone || !file.starts_with(inside)) continue;
      struct stat status {};
      if (::stat(fd->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        largest = std::max(largest, static_cast<std::uintmax_t>(status.st_size));
      }
    }
  }
  return largest;
}

const std::vector<int> k_fatal_signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1,
                                          SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

std::string signal_name(int signal_number) {
  const char* abbreviation = ::sigabbrev_np(signal_number);
  return abbreviation != nullptr ? abbreviation : std::to_string(signal_number);
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tpccgen::faults
