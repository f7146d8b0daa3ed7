#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace test_child {

namespace {

// The form exec takes `texts` in: a pointer to each one's characters, then a null pointer.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The environment of this process with `env` put over it.
std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view current = *entry;
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& given) {
      const std::size_t equals = given.find('=');
      return current.substr(0, equals + 1) == std::string_view(given).substr(0, equals + 1);
    });
    if (!replaced) environment.emplace_back(current);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  return environment;
}

// `name` as found in the first directory of PATH that has it executable, or unchanged when it
// holds a slash or is found nowhere (exec then says why it cannot run).
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.find('/') != std::string::npos || path == nullptr) return name;
  std::string_view directories = path;
  while (true) {
    const std::size_t colon = directories.find(':');
    std::string directory(directories.substr(0, colon));
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return name;
    directories.remove_prefix(colon + 1);
  }
}

// In the child: says on stderr which step failed and why, and ends the child with status 127.
[[noreturn]] void die(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, ": ", 2);
  (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, const process_setup& setup,
                             int out_fd, int err_fd) {
  if (::dup2(err_fd, STDERR_FILENO) < 0) ::_exit(127);
  if (::dup2(out_fd, STDOUT_FILENO) < 0) die("dup2 stdout");
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) die("stdin");
  // The program starts with descriptors 0 to 2 only, whatever the test runner left open.
  if (::close_range(3, ~0U, 0) != 0) die("close_range");

  if (setup.without_proc && (::unshare(CLONE_NEWNS) != 0 ||
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                             ::mount("tpccgen-faults", "/proc", "tmpfs", 0, nullptr) != 0)) {
    die("hiding /proc");
  }
  if (setup.umask) ::umask(*setup.umask);
  for (const int fd : setup.closed_descriptors) ::close(fd);
  if (setup.own_process_group && ::setpgid(0, 0) != 0) die("setpgid");

  // The program's signal handling must not depend on what the test runner inherited: every
  // signal at its default action (those that cannot be changed are skipped), none blocked.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::sigaction(signal_number, &action, nullptr);
  }
  action.sa_handler = SIG_IGN;
  for (const int signal_number : setup.ignored_signals) {
    ::sigaction(signal_number, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  for (const auto& [resource, value] : setup.resource_limits) {
    const rlimit limit{value, value};
    if (::setrlimit(static_cast<__rlimit_resource_t>(resource), &limit) != 0) die("setrlimit");
  }
  if (setup.unprivileged && ::geteuid() == 0) {
    const uid_t user = setup.unprivileged_user;
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
      die("setuid");
    }
  }
  ::execve(argv[0], argv, envp);
  die("execve");
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
            int err_fd, const process_setup& setup) {
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> argument_text = argv;
  argument_text.at(0) = on_path(argument_text[0]);
  const std::vector<char*> child_argv = c_strings(argument_text);
  std::vector<std::string> environment_text = environment_with(env);
  const std::vector<char*> envp = c_strings(environment_text);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) exec_child(child_argv.data(), envp.data(), setup, out_fd, err_fd);
  // Set on both sides of the fork, so that the group exists whichever runs first.
  if (setup.own_process_group) ::setpgid(pid, pid);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return status;
}

}  // namespace test_child
