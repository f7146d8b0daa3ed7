#include "output/file_sink.h"

#include "tables/registry.h"

namespace tpccgen {

std::string table_path(const std::string& directory, const std::string& file_name) {
  if (directory.empty() || directory.back() == '/') return directory + file_name;
  return directory + "/" + file_name;
}

std::unique_ptr<table_sink> file_sinks::open(const table_entry& table) {
  const std::string path = path_of(table);
  auto file =
      std::make_unique<file_sink>(path, keeps_digests_ ? &digests_[table_index(table)] : nullptr);
  add_compression(*file, compression_, path);
  return file;
}

std::string file_sinks::path_of(const table_entry& table) const {
  return table_path(directory_, file_name_of(table));
}

std::string file_sinks::file_name_of(const table_entry& table) const {
  return format_.file_name(table) + file_suffix(compression_.kind);
}

}  // namespace tpccgen
