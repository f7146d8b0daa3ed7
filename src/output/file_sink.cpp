#include "output/file_sink.h"

#include "table_writer.h"

namespace tpccgen {

std::string table_path(const std::string& directory, const std::string& file_name) {
  if (directory.empty() || directory.back() == '/') return directory + file_name;
  return directory + "/" + file_name;
}

std::unique_ptr<table_sink> file_sinks::open(const table_layout& table) {
  return std::make_unique<file_sink>(table_path(directory_, table.file_name));
}

}  // namespace tpccgen
