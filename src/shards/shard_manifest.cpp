#include "shards/shard_manifest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <tuple>

#include "atomic_file.h"
#include "command_line.h"
#include "command_line/whole_number.h"
#include "output/file_sink.h"

namespace tpccgen {

namespace {

constexpr std::string_view k_first_line = "tpccgen shard manifest 1";
constexpr std::string_view k_live_from = "live from ";

// A manifest's line that is not what it should be.
class manifest_error : public std::runtime_error {
 public:
  manifest_error(const std::string& path, std::size_t line, const std::string& what)
      : std::runtime_error(path + ": line " + std::to_string(line) + ": " + what) {}
};

template <typename Number>
std::optional<Number> whole(std::string_view text, Number high) {
  return command_line::parse_number<Number>(text, 0, high);
}

// "12/40" as the shard's index and count, 1 <= index <= count.
bool parse_shard(std::string_view text, shard_manifest& manifest) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const auto index = whole<int>(text.substr(0, slash), k_max_warehouses);
  const auto count = whole<int>(text.substr(slash + 1), k_max_warehouses);
  if (!index || !count || *index < 1 || *index > *count) return false;
  manifest.shard_index = *index;
  manifest.shard_count = *count;
  return true;
}

// "stock.csv 1234 0a1b2c3d": a file's name, its bytes and their CRC-32 in hexadecimal.
std::optional<manifest_file> parse_file(std::string_view text) {
  const std::size_t first_space = text.find(' ');
  const std::size_t second_space = text.find(' ', first_space + 1);
  if (first_space == 0 || second_space == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, first_space);
  const auto bytes = whole<std::uint64_t>(
      text.substr(first_space + 1, second_space - first_space - 1), UINT64_MAX);
  const std::string_view crc = text.substr(second_space + 1);
  if (!bytes || name.find('/') != std::string_view::npos || crc.size() != 8 ||
      crc.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  return manifest_file{
      .name = std::string(name),
      .digest = {.bytes = *bytes,
                 .crc32 = static_cast<std::uint32_t>(std::stoul(std::string(crc), nullptr, 16))}};
}

}  // namespace

const manifest_file* shard_manifest::file(std::string_view name) const {
  const auto found = std::find_if(files.begin(), files.end(),
                                  [&](const manifest_file& entry) { return entry.name == name; });
  return found != files.end() ? &*found : nullptr;
}

std::string manifest_clock(std::time_t clock, bool live) {
  std::tm local{};
  char text[48] = "";
  if (localtime_r(&clock, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  }
  return (live ? std::string(k_live_from) : std::string()) + text;
}

bool is_live_clock(const std::string& now) { return now.starts_with(k_live_from); }

std::string manifest_text(const shard_manifest& manifest) {
  std::string text = std::string(k_first_line) + "\n";
  text += "seed " + manifest.seed + "\n";
  text += "now " + manifest.now + "\n";
  text += "warehouses " + std::to_string(manifest.warehouses) + "\n";
  text += "rules " + manifest.rules + "\n";
  text += "compress " + manifest.compress + "\n";
  text += "shard " + std::to_string(manifest.shard_index) + "/" +
          std::to_string(manifest.shard_count) + "\n";
  for (const manifest_file& file : manifest.files) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08" PRIx32, file.digest.crc32);
    text += "file " + file.name + " " + std::to_string(file.digest.bytes) + " " + crc + "\n";
  }
  return text;
}

void write_manifest(const std::string& directory, const shard_manifest& manifest) {
  const std::string text = manifest_text(manifest);
  atomic_file file(table_path(directory, k_manifest_name));
  file.write(text.data(), text.size());
  file.commit();
}

shard_manifest parse_manifest(std::string_view text, const std::string& path) {
  shard_manifest manifest;
  std::vector<std::string> seen;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    ++number;
    if (end == std::string_view::npos)
      throw manifest_error(path, number, "no line feed at its end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (number == 1) {
      if (line != k_first_line) {
        throw manifest_error(path, number, "expected '" + std::string(k_first_line) + "'");
      }
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string name(line.substr(0, space));
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (name != "file" && std::find(seen.begin(), seen.end(), name) != seen.end()) {
      throw manifest_error(path, number, "a second " + name);
    }
    seen.push_back(name);
    bool valid = !value.empty();
    if (name == "seed") {
      valid = valid && whole<std::uint64_t>(value, UINT64_MAX).has_value();
      manifest.seed = value;
    } else if (name == "now") {
      manifest.now = value;
    } else if (name == "warehouses") {
      const auto warehouses = whole<int>(value, k_max_warehouses);
      valid = warehouses && *warehouses >= 1;
      manifest.warehouses = warehouses.value_or(1);
    } else if (name == "rules") {
      valid = valid && find_rule_set(value) != nullptr;
      manifest.rules = value;
    } else if (name == "compress") {
      valid = value == "none" || value == "zstd" || value == "gzip";
      manifest.compress = value;
    } else if (name == "shard") {
      valid = parse_shard(value, manifest);
    } else if (name == "file") {
      const std::optional<manifest_file> file = parse_file(value);
      valid = file.has_value();
      if (file) manifest.files.push_back(*file);
    } else {
      throw manifest_error(path, number, "unknown setting '" + name + "'");
    }
    if (!valid) throw manifest_error(path, number, "'" + std::string(line) + "' is not valid");
  }
  for (const char* name : {"seed", "now", "warehouses", "rules", "compress", "shard"}) {
    if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
      throw manifest_error(path, number, std::string("no ") + name + " before the end");
    }
  }
  if (manifest.shard_count > manifest.warehouses) {
    throw manifest_error(path, number, "more shards than warehouses");
  }
  return manifest;
}

std::optional<setting_mismatch> setting_difference(const shard_manifest& first,
                                                   const shard_manifest& other) {
  const auto shard = [](const shard_manifest& manifest) {
    return std::to_string(manifest.shard_index) + "/" + std::to_string(manifest.shard_count);
  };
  const std::tuple<const char*, std::string, std::string> settings[] = {
      {"-w", std::to_string(first.warehouses), std::to_string(other.warehouses)},
      {"--seed", first.seed, other.seed},
      {"--now", first.now, other.now},
      {"--rules", first.rules, other.rules},
      {"--compress", first.compress, other.compress},
      {"--shard", first.shard_count == other.shard_count ? "" : shard(first),
       first.shard_count == other.shard_count ? "" : shard(other)},
  };
  for (const auto& [option, a, b] : settings) {
    if (a != b) return setting_mismatch{option + (" " + a), option + (" " + b)};
  }
  return std::nullopt;
}

}  // namespace tpccgen
