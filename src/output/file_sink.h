// The default sink: each table is an atomic file "<directory>/<table>.csv" (the row format's
// extension) that appears whole or not at all, or "<table>.csv.zst" / "<table>.csv.gz" when
// compressed. A file_sink is used from one thread at a time; a file_sinks factory from any.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "atomic_file.h"
#include "output/compressed.h"
#include "output/row_format.h"
#include "output/sink.h"

namespace tpccgen {

// The path of `file_name` in `directory`.
std::string table_path(const std::string& directory, const std::string& file_name);

class file_sink final : public table_sink {
 public:
  // Creates the file's temporary beside `target`. Throws file_error naming `target`.
  explicit file_sink(std::string target) : file_(std::move(target)) {}

  void write_header(std::string_view header) override { file_.write(header.data(), header.size()); }
  void write(const char* data, std::size_t size) override { file_.write(data, size); }
  void commit() override { file_.commit(); }

 private:
  atomic_file file_;
};

class file_sinks final : public sink_factory {
 public:
  file_sinks(std::string directory, const row_format& format,
             const compression_settings& compression)
      : directory_(std::move(directory)), format_(format), compression_(compression) {}

  std::unique_ptr<table_sink> open(const table_entry& table) override;
  // Where open() puts `table`.
  std::string path_of(const table_entry& table) const;

 private:
  std::string directory_;
  const row_format& format_;
  compression_settings compression_;
};

}  // namespace tpccgen
