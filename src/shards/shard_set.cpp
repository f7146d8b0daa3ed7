#include "shards/shard_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "atomic_file.h"
#include "output/file_sink.h"
#include "output/row_format.h"
#include "verify/row_difference.h"

namespace tpccgen {

namespace {

// A manifest is a few hundred bytes; anything much larger is not one.
constexpr std::size_t k_most_manifest_bytes = std::size_t{64} * 1024;

std::string read_manifest_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT) throw file_error(path, error);
    throw std::runtime_error(path + ": " + std::strerror(error) +
                             ": --combine reads the manifest that a shard written with "
                             "--manifest has; write the shards with it");
  }
  std::string text(k_most_manifest_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      if (error != 0) {
        ::close(fd);
        throw file_error(path, error);
      }
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (filled > k_most_manifest_bytes) throw std::runtime_error(path + ": too large for a manifest");
  text.resize(filled);
  return text;
}

// "3, 5-7": sorted numbers, runs joined.
std::string number_list(const std::vector<int>& numbers) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    list += (list.empty() ? "" : ", ") + std::to_string(numbers[i]);
    if (j > i) list += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return list;
}

// Every shard's settings are the first's, and together they are shards 1..N once each.
void check_belong_together(const std::vector<shard_directory>& shards) {
  const shard_directory& first = shards.front();
  const auto live = std::find_if(shards.begin(), shards.end(), [](const shard_directory& shard) {
    return shard.manifest.shard_count > 1 && is_live_clock(shard.manifest.now);
  });
  if (live != shards.end()) {
    throw std::runtime_error(live->label() + " was written on the live clock (" +
                             live->manifest.now +
                             "), whose dates no other shard can draw alike: write the shards "
                             "with the same --now");
  }
  const auto other = std::find_if(shards.begin(), shards.end(), [&](const shard_directory& shard) {
    return setting_difference(first.manifest, shard.manifest).has_value();
  });
  if (other != shards.end()) {
    const setting_mismatch difference = *setting_difference(first.manifest, other->manifest);
    throw std::runtime_error(other->label() + " was written with " + difference.other + ", " +
                             first.label() + " with " + difference.first +
                             ": shards combine only when written with the same -w, --seed, "
                             "--now, --rules, --compress and shard count");
  }
  const int count = first.manifest.shard_count;
  std::vector<int> missing;
  std::vector<int> given;
  std::size_t next = 0;
  for (int index = 1; index <= count; ++index) {
    if (next < shards.size() && shards[next].manifest.shard_index == index) {
      given.push_back(index);
      if (next + 1 < shards.size() && shards[next + 1].manifest.shard_index == index) {
        throw std::runtime_error(shards[next].directory + " and " + shards[next + 1].directory +
                                 " both hold shard " + std::to_string(index) + "/" +
                                 std::to_string(count));
      }
      ++next;
    } else {
      missing.push_back(index);
    }
  }
  if (missing.empty()) return;
  throw std::runtime_error(
      std::string(missing.size() == 1 ? "shard " : "shards ") + number_list(missing) + " of " +
      std::to_string(count) + (missing.size() == 1 ? " is" : " are") + " missing: of the " +
      std::to_string(shards.size()) + " directories given, the manifests name shard" +
      (given.size() == 1 ? " " : "s ") + number_list(given));
}

// The file a table takes from `shard`, whose bytes must be as its manifest lists them.
shard_file source_file(const shard_directory& shard, const std::string& file_name) {
  const manifest_file* listed = shard.manifest.file(file_name);
  const std::string path = table_path(shard.directory, file_name);
  if (listed == nullptr) {
    throw std::runtime_error(shard.label() + " holds no " + file_name +
                             ": its manifest lists no such file; the shards were written "
                             "with other -t or --compress");
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw file_error(path, errno);
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(path + ": not a regular file");
  const auto bytes = static_cast<std::uint64_t>(status.st_size);
  if (bytes != listed->digest.bytes) {
    throw std::runtime_error(path + ": " + grouped(bytes) + " bytes, not the " +
                             grouped(listed->digest.bytes) + " that " + shard.label() +
                             " wrote, as its manifest lists them");
  }
  return {.path = path, .shard = &shard, .digest = listed->digest};
}

compression compression_named(const std::string& name) {
  if (name == "zstd") return compression::zstd;
  if (name == "gzip") return compression::gzip;
  return compression::none;
}

}  // namespace

std::string shard_directory::label() const {
  return directory + " (shard " + std::to_string(manifest.shard_index) + "/" +
         std::to_string(manifest.shard_count) + ")";
}

shard_set read_shard_set(const std::vector<std::string>& directories,
                         const std::bitset<k_table_count>& chosen) {
  shard_set set;
  for (const std::string& directory : directories) {
    const std::string path = table_path(directory, k_manifest_name);
    set.shards.push_back({directory, parse_manifest(read_manifest_text(path), path)});
  }
  std::stable_sort(set.shards.begin(), set.shards.end(), [](const auto& a, const auto& b) {
    return a.manifest.shard_index < b.manifest.shard_index;
  });
  check_belong_together(set.shards);
  set.kind = compression_named(set.shards.front().manifest.compress);

  for (const table_entry& table : k_tables) {
    if (!chosen.test(table_index(table))) continue;
    const std::string file_name = k_csv_format.file_name(table) + file_suffix(set.kind);
    const auto holds = [&](const shard_directory& shard) {
      return shard.manifest.file(file_name) != nullptr;
    };
    // A table the shards were written without is left out, unless -t chose it.
    if (chosen.all() && std::none_of(set.shards.begin(), set.shards.end(), holds)) continue;
    table_sources sources{.table = &table, .file_name = file_name, .files = {}};
    // The item table is the first shard's alone.
    for (const shard_directory& shard : set.shards) {
      if (table.per_warehouse || shard.manifest.shard_index == 1) {
        sources.files.push_back(source_file(shard, file_name));
      }
    }
    set.tables.push_back(std::move(sources));
  }
  if (set.tables.empty()) {
    throw std::runtime_error(set.shards.front().label() + ": its manifest lists no table file");
  }
  return set;
}

}  // namespace tpccgen
