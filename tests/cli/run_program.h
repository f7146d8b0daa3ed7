// Running tpccgen (or any program) from a test: its stdout, stderr and exit status captured
// through pipes, in a temporary directory of the test's own that is removed afterwards, plus
// the few file helpers the command-line tests share. Not thread-safe; one test at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "child_process.h"

namespace cli_test {

namespace fs = std::filesystem;

inline constexpr const char* k_binary = TPCCGEN_BINARY;

// The nine tables in the order a run writes them.
inline const std::vector<std::string> k_tables = {"warehouse", "item",       "stock",
                                                  "district",  "customer",   "history",
                                                  "orders",    "new_orders", "order_line"};

// A fresh directory under the system's temporary directory, removed with all it holds.
class temp_dir {
 public:
  temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "tpccgen-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~temp_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct program_result {
  int status = -1;  // the exit status, or 128 + N when killed by signal N
  std::string out;
  std::string err;
};

// Called with each line of stdout (without its line feed) as soon as it arrives, while the
// program still runs.
using line_watch = std::function<void(std::string_view line)>;

// Runs `argv` (argv[0] looked up on PATH when it holds no slash) with stdin on /dev/null,
// the environment of this process with `env` ("NAME=value") put over it, and waits for it.
inline program_result run_command(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env = {},
                                  const line_watch& on_line = {}) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  pid_t pid = -1;
  try {
    pid = test_child::spawn(argv, env, out_pipe[1], err_pipe[1]);
  } catch (...) {
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    throw;
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  program_result result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  std::size_t line_start = 0;  // where the first stdout line not yet given to on_line starts
  char chunk[65536];
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
        if (i == 0 && on_line) {
          for (std::size_t end; (end = result.out.find('\n', line_start)) != std::string::npos;
               line_start = end + 1) {
            on_line(std::string_view(result.out).substr(line_start, end - line_start));
          }
        }
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  const int status = test_child::wait_for(pid);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Runs tpccgen with `args` under TZ=UTC, so that dates do not depend on the machine's zone.
inline program_result run_tpccgen(const std::vector<std::string>& args,
                                  const line_watch& on_line = {}) {
  std::vector<std::string> argv{k_binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, {"TZ=UTC"}, on_line);
}

// `text` quoted for a POSIX shell.
inline std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The whole file in one read: a character at a time through the stream, the sanitizer
// builds' checks on every character made reading the tables back most of some tests' time.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return text;
}

inline void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The names in `directory`, sorted, hidden ones included.
inline std::vector<std::string> list_dir(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "<table>.csv" for each of `tables`, sorted as list_dir sorts.
inline std::vector<std::string> csv_names(std::vector<std::string> tables) {
  for (std::string& table : tables) table += ".csv";
  std::sort(tables.begin(), tables.end());
  return tables;
}

inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One redraw of the progress bar: the table named (or "done"), how many more tables are
// being written beside it, and rows done of the expected total.
struct progress_draw {
  std::string table;
  std::uint64_t others = 0;
  std::uint64_t rows = 0;
  std::uint64_t total = 0;
};

// Every redraw of the progress bar in `err`, line by line (a terminal's "\r\n" counts as a
// line end). A redraw that does not show a table, rows done of the total, MB/s, time left and
// the seed is named in `problem`.
inline std::vector<std::vector<progress_draw>> progress_draws(std::string_view err,
                                                              std::string& problem) {
  static const std::regex k_draw(
      R"(^(\S+)(?: \+(\d+))? +(\d+) / (\d+) rows +\d+ MB/s +\d+:\d\d left +seed \d+(?:\x1b\[K)?$)");
  std::vector<std::vector<progress_draw>> lines;
  for (std::string line : split_lines(err)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<progress_draw>& draws = lines.emplace_back();
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t end = std::min(line.find('\r', start), line.size());
      const std::string segment = line.substr(start, end - start);
      start = end + 1;
      if (segment.empty()) continue;
      std::smatch match;
      if (!std::regex_match(segment, match, k_draw)) {
        if (problem.empty()) problem = "not a progress bar: '" + segment + "'";
        continue;
      }
      draws.push_back({match[1].str(), match[2].matched ? std::stoull(match[2].str()) : 0,
                       std::stoull(match[3].str()), std::stoull(match[4].str())});
    }
  }
  return lines;
}

// The rows of a table file, its header left out.
inline std::uint64_t rows_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  std::uint64_t lines = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    lines +=
        static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + in.gcount(), '\n'));
  }
  return lines == 0 ? 0 : lines - 1;
}

// Checks the progress bar a run that wrote `tables` into `directory` left in `err`: every
// redraw shows one of those tables (or "done"), rows done of the total, MB/s and time left;
// rows never go back; every line ends with a line feed and its last redraw has all its rows
// done; and together the lines count every row written. Returns what is wrong, or empty.
inline std::string check_progress_bar(std::string_view err, const fs::path& directory,
                                      const std::vector<std::string>& tables) {
  std::string problems;
  if (err.empty() || err.back() != '\n') problems += "stderr does not end with a line feed\n";
  std::string malformed;
  const std::vector<std::vector<progress_draw>> lines = progress_draws(err, malformed);
  if (!malformed.empty()) problems += malformed + "\n";
  std::uint64_t rows_drawn = 0;
  bool named_a_table = false;
  for (const std::vector<progress_draw>& draws : lines) {
    if (draws.empty()) {
      problems += "a line without a progress bar\n";
      continue;
    }
    std::uint64_t rows = 0;
    for (const progress_draw& draw : draws) {
      const bool chosen = std::any_of(tables.begin(), tables.end(), [&](const std::string& t) {
        return draw.table == t + ".csv";
      });
      if (!chosen && draw.table != "done") problems += "draws table " + draw.table + "\n";
      named_a_table = named_a_table || chosen;
      if (draw.others >= tables.size()) problems += "draws too many tables beside\n";
      if (draw.rows < rows) problems += "rows go back to " + std::to_string(draw.rows) + "\n";
      rows = draw.rows;
    }
    const progress_draw& last = draws.back();
    if (last.rows != last.total) {
      problems +=
          "ends at " + std::to_string(last.rows) + " / " + std::to_string(last.total) + " rows\n";
    }
    rows_drawn += last.rows;
  }
  if (!named_a_table) problems += "never names a table\n";
  std::uint64_t rows_written = 0;
  for (const std::string& table : tables) rows_written += rows_of(directory / (table + ".csv"));
  if (rows_drawn != rows_written) {
    problems += "counts " + std::to_string(rows_drawn) + " rows of the " +
                std::to_string(rows_written) + " written\n";
  }
  return problems;
}

// The four lines of a successful full run that wrote into `directory`.
inline std::string expected_stdout(const fs::path& directory) {
  return "File saved at: " + fs::canonical(directory / "warehouse.csv").string() +
         "\nwarehoue_ok\nstock_ok\nData generation completed.\n";
}

// Watches the console lines of a run into `directory` that writes `tables`: each line may
// only appear once the tables it reports are complete, renamed into place.
class console_watch {
 public:
  console_watch(fs::path directory, std::vector<std::string> tables)
      : directory_(std::move(directory)), tables_(std::move(tables)) {}

  void operator()(std::string_view line) {
    if (line.rfind("File saved at: ", 0) == 0 || line == "warehoue_ok") {
      expect_done(line, {"warehouse"});
    } else if (line == "stock_ok") {
      expect_done(line, {"item", "stock"});
    } else if (line == "Data generation completed.") {
      expect_done(line, tables_);
      for (const std::string& name : list_dir(directory_)) {
        if (name.front() == '.') problems_.append(name).append(" is left at the completion line\n");
      }
    }
  }

  // What went wrong, or empty.
  const std::string& problems() const { return problems_; }
  line_watch watch() {
    return [this](std::string_view line) { (*this)(line); };
  }

 private:
  void expect_done(std::string_view line, const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
      const bool chosen = std::find(tables_.begin(), tables_.end(), table) != tables_.end();
      if (chosen && !fs::exists(directory_ / (table + ".csv"))) {
        problems_.append(line).append(" came before ").append(table).append(".csv was complete\n");
      }
    }
  }

  fs::path directory_;
  std::vector<std::string> tables_;
  std::string problems_;
};

// Streams `length` bytes of file `a` from `a_offset` against file `b` from `b_offset`.
// Returns the offset into the region of the first difference (or where one file ended
// early), nullopt when the regions are equal.
inline std::optional<std::uint64_t> first_difference(const fs::path& a, std::uint64_t a_offset,
                                                     const fs::path& b, std::uint64_t b_offset,
                                                     std::uint64_t length) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  if (!in_a || !in_b) return 0;
  in_a.seekg(static_cast<std::streamoff>(a_offset));
  in_b.seekg(static_cast<std::streamoff>(b_offset));
  std::vector<char> buffer_a(1 << 20);
  std::vector<char> buffer_b(1 << 20);
  std::uint64_t done = 0;
  while (done < length) {
    const auto want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(buffer_a.size(), length - done));
    in_a.read(buffer_a.data(), want);
    in_b.read(buffer_b.data(), want);
    const std::streamsize got = std::min(in_a.gcount(), in_b.gcount());
    const auto mismatch = std::mismatch(buffer_a.begin(), buffer_a.begin() + got, buffer_b.begin());
    if (mismatch.first != buffer_a.begin() + got) {
      return done + static_cast<std::uint64_t>(mismatch.first - buffer_a.begin());
    }
    done += static_cast<std::uint64_t>(got);
    if (got < want) return done;
  }
  return std::nullopt;
}

// Whether two whole files hold the same bytes; a message naming the first difference if not.
inline std::string compare_files(const fs::path& a, const fs::path& b) {
  std::error_code error_a;
  std::error_code error_b;
  const std::uintmax_t size_a = fs::file_size(a, error_a);
  const std::uintmax_t size_b = fs::file_size(b, error_b);
  if (error_a || error_b) return "missing: " + (error_a ? a : b).string();
  if (size_a != size_b) {
    return a.string() + " has " + std::to_string(size_a) + " bytes, " + b.string() + " has " +
           std::to_string(size_b);
  }
  if (const auto at = first_difference(a, 0, b, 0, size_a)) {
    return a.string() + " and " + b.string() + " differ at byte " + std::to_string(*at);
  }
  return {};
}

// Field `column` (from 0) of every row of a CSV text, the header left out.
inline std::vector<std::string_view> csv_column(std::string_view text, std::size_t column) {
  std::vector<std::string_view> values;
  std::size_t start = text.find('\n');
  while (start != std::string_view::npos && start + 1 < text.size()) {
    ++start;
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view row = text.substr(start, end - start);
    for (std::size_t skip = 0; skip < column; ++skip) {
      const std::size_t comma = row.find(',');
      row = comma == std::string_view::npos ? std::string_view() : row.substr(comma + 1);
    }
    values.push_back(row.substr(0, row.find(',')));
    start = end < text.size() ? end : std::string_view::npos;
  }
  return values;
}

// The length of the first line of a file, its line feed included.
inline std::uint64_t header_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  std::getline(in, header);
  return header.size() + 1;
}

}  // namespace cli_test
