/*
 * Joins the table files of several shards into one file per table. The shard set is read and the
 * target directory checked before anything is written; then the tables are combined in parallel,
 * each through an atomic_file that is committed once all its shards have matched their recorded
 * digests. The tasks share a stop flag, and each keeps its digest and failure at its own table's
 * index. The manifest, if asked for, is written after every table has succeeded.
 */
#include "shards/combine_shards.h"

#include <fcntl.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "atomic_file.h"
#include "generation.h"
#include "output/file_sink.h"
#include "output/target_checks.h"
#include "process_exit.h"
#include "targets/run_target.h"
#include "shards/file_header.h"
#include "shards/shard_set.h"
#include "writer/table_writer.h"
#include "verify/row_difference.h"

namespace tpccgen {

namespace {

// The bytes read and written at a time.
constexpr std::size_t k_chunk_bytes = 1 << 20;

// A file read from start to end.
class input_file {
 public:
  // Throws if the file cannot be opened, in which case the destructor does not run, so a
  // constructed object always owns an open descriptor.
  explicit input_file(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw file_error(path_, errno);
  }
  ~input_file() { ::close(fd_); }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // Fills `buffer` as far as the file goes; returns the bytes read, 0 at its end.
  std::size_t read(std::vector<char>& buffer) {
    // One read call may return fewer bytes than asked for, so the loop goes on until the buffer is
    // full or the file ends. A short result therefore means the end of the file, and a call
    // interrupted by a signal is simply repeated.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      const ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw file_error(path_, errno);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string crc_text(std::uint32_t crc) {
  // Eight hexadecimal digits and the terminating null.
  char text[9];
  std::snprintf(text, sizeof text, "%08" PRIx32, crc);
  return text;
}

// Writes `sources` into `target`: the header once, then every shard's rows. Returns the digest
// of what it wrote. Throws file_error or std::runtime_error naming the file at fault, and
// table_cancelled once `stop` is set.
file_digest combine_table(const table_sources& sources, compression kind, const std::string& target,
                          const std::atomic<bool>& stop) {
  atomic_file out(target);
  file_digest written;
  // Writing and digesting go together, so the returned digest covers exactly the bytes sent to the
  // target.
  const auto put = [&](const char* data, std::size_t size) {
    out.write(data, size);
    written.add(data, size);
  };
  std::vector<char> buffer(k_chunk_bytes);
  std::string header;
  for (const shard_file& source : sources.files) {
    input_file in(source.path);
    // Covers the shard's whole file, including a header that is not copied, because the recorded
    // digest does too.
    file_digest read;
    std::size_t got = in.read(buffer);
    read.add(buffer.data(), got);
    // Searches the first chunk alone, so the header, or the compressed frame or member holding it,
    // must fit in the first mebibyte. An empty file has no header and fails here.
    const std::optional<file_header> found =
        find_header(std::string_view(buffer.data(), got), kind);
    if (!found) throw std::runtime_error(source.path + ": does not start with a header line");
    // An empty header marks the first shard. find_header does not return an empty text, so this
    // branch is taken once per table, and the first chunk is copied with its header.
    if (header.empty()) {
      header = found->text;
      put(buffer.data(), got);
    } else if (found->text != header) {
      throw std::runtime_error(source.path + ": its header differs from " +
                               sources.files.front().path + "'s");
    } else {
      // Skips the header as stored in the file: if it takes 40 bytes of a 1000-byte chunk, the
      // other 960 are copied. For compressed tables that is the compressed size, not the length of
      // the text.
      put(buffer.data() + found->bytes, got - found->bytes);
    }
    while ((got = in.read(buffer)) > 0) {
      if (stop) throw table_cancelled(target + ": cancelled");
      read.add(buffer.data(), got);
      put(buffer.data(), got);
    }
    // The shard's rows are already in the output by now, but the commit comes after the loop, so a
    // mismatch throws before the target is replaced.
    if (read != source.digest) {
      throw std::runtime_error(source.path + ": " + grouped(read.bytes) + " bytes of CRC-32 " +
                               crc_text(read.crc32) + ", not the " + grouped(source.digest.bytes) +
                               " of " + crc_text(source.digest.crc32) + " that " +
                               source.shard->label() + " wrote: the file changed since");
    }
  }
  out.commit();
  return written;
}

// The combined directory is none of the shards': it would replace their files while they are
// read.
void check_not_a_shard(const std::string& directory, const shard_set& set) {
  struct stat out {};
  if (::stat(directory.c_str(), &out) != 0) throw file_error(directory, errno);
  for (const shard_directory& shard : set.shards) {
    struct stat status {};
    // Device and inode identify the directory itself, so another spelling of the path or a
    // symbolic link to it is also recognised.
    if (::stat(shard.directory.c_str(), &status) == 0 && status.st_dev == out.st_dev &&
        status.st_ino == out.st_ino) {
      throw std::runtime_error(
          directory + ": holds shard " + std::to_string(shard.manifest.shard_index) + "/" +
          std::to_string(shard.manifest.shard_count) + " itself: combine into another directory");
    }
  }
}

// The combined directory's files: checked, each table's written, the manifest last.
class combined_files {
 public:
  combined_files(const run_options& options, const shard_set& set)
      : options_(options), set_(set), digests_(set.tables.size()), done_(set.tables.size()) {}

  void check() const {
    check_directory(options_.directory);
    check_not_a_shard(options_.directory, set_);
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
    for (const table_sources& sources : set_.tables) {
      paths.push_back(table_path(options_.directory, sources.file_name));
      // Adds up the shards' recorded sizes, a little more than is written because repeated headers
      // are dropped: two 1000-byte files with 40-byte headers count as 2000 but make 1960.
      bytes = std::accumulate(
          sources.files.begin(), sources.files.end(), bytes,
          [](std::uint64_t sum, const shard_file& file) { return sum + file.digest.bytes; });
    }
    if (options_.manifest) paths.push_back(table_path(options_.directory, k_manifest_name));
    check_targets(paths);
    if (options_.space_check) check_free_space(options_.directory, bytes);
  }

  // The tables side by side on `jobs` workers; one failure stops the others, and the earliest
  // table's is rethrown, whichever thread met its fault first.
  void write(int jobs) {
    const oneapi::tbb::global_control threads(oneapi::tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(jobs));
    oneapi::tbb::task_arena arena(jobs);
    // One slot per table, so tasks store their failures without a lock; the slots are read after
    // the wait.
    std::vector<std::exception_ptr> failures(set_.tables.size());
    std::atomic<bool> stop{false};
    arena.execute([&] {
      oneapi::tbb::task_group group;
      for (std::size_t t = 0; t < set_.tables.size(); ++t) {
        // t is captured by value because the loop changes it while earlier tasks may still be
        // running.
        group.run([&, t] {
          const table_sources& sources = set_.tables[t];
          try {
            digests_[t] = combine_table(sources, set_.kind,
                                        table_path(options_.directory, sources.file_name), stop);
            table_done(t);
          } catch (const table_cancelled&) {
          } catch (...) {
            // A cancelled table records nothing, so the error rethrown below is a real fault and
            // not a consequence of the stop flag.
            failures[t] = std::current_exception();
            stop = true;
          }
        });
      }
      group.wait();
    });
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    if (options_.manifest) record_manifest();
  }

 private:
  // Prints the tables' lines in their order, each once it and those before it are complete.
  void table_done(std::size_t table) {
    // Needed even though each task marks its own table: the elements of a vector<bool> share
    // storage, and next_line_ is common to all tasks. The lock also makes digests stored by other
    // tasks visible here.
    const std::lock_guard lock(lines_mutex_);
    done_[table] = true;
    for (; next_line_ < done_.size() && done_[next_line_]; ++next_line_) {
      const table_sources& sources = set_.tables[next_line_];
      const std::size_t shards = sources.files.size();
      say(options_.quiet, nullptr,
          sources.file_name + ": " + std::to_string(shards) +
              (shards == 1 ? " shard, " : " shards, ") + grouped(digests_[next_line_].bytes) +
              " bytes");
    }
  }

  void record_manifest() const {
    // Starts from the first shard's manifest to keep its other settings, then replaces the shard
    // numbers and the file list with those of the combined files.
    shard_manifest manifest = set_.shards.front().manifest;
    manifest.shard_index = 1;
    manifest.shard_count = 1;
    manifest.files.clear();
    for (std::size_t t = 0; t < set_.tables.size(); ++t) {
      manifest.files.push_back({set_.tables[t].file_name, digests_[t]});
    }
    write_manifest(options_.directory, manifest);
  }

  // Held by reference, so the options and the set must outlive this object.
  const run_options& options_;
  const shard_set& set_;
  std::vector<file_digest> digests_;  // by set_.tables index, once written
  std::mutex lines_mutex_;
  std::vector<bool> done_;
  std::size_t next_line_ = 0;
};

}  // namespace

int combine_shards(const run_options& options) {
  try {
    const shard_set set = read_shard_set(options.shard_directories, options.tables);
    combined_files files(options, set);
    files.check();
    // Installed after the checks and before the first output file is opened.
    clean_up_on_fatal_signals();
    clean_up_on_uncaught_exceptions();
    // A job count of zero or less means TBB's default concurrency.
    files.write(options.jobs > 0 ? options.jobs : oneapi::tbb::info::default_concurrency());
  } catch (const std::exception& error) {
    report_failure(error.what());
    return k_exit_failure;
  }
  say(options.quiet, nullptr, "Shards combined.");
  // Output that could not be printed makes the exit status a failure, although the combined files
  // are already in place.
  if (report_stdout_failure()) return k_exit_failure;
  return k_exit_success;
}

}  // namespace tpccgen
