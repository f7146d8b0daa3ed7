// The default sink: each table is an atomic file "<directory>/<table>.csv" (the row format's
// extension) that appears whole or not at all, or "<table>.csv.zst" / "<table>.csv.gz" when
// compressed. A file_sink is used from one thread at a time; a file_sinks factory from any, but
// a table's digest is read only once its sink is done with.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "atomic_file.h"
#include "output/compressed.h"
#include "output/file_digest.h"
#include "output/row_format.h"
#include "output/sink.h"
#include "tables/registry.h"

namespace tpccgen {

// The path of `file_name` in `directory`.
std::string table_path(const std::string& directory, const std::string& file_name);

class file_sink final : public table_sink {
 public:
  // Creates the file's temporary beside `target`. Throws file_error naming `target`. When
  // `digest` is given, every byte written is added to it.
  explicit file_sink(std::string target, file_digest* digest = nullptr)
      : file_(std::move(target)), digest_(digest) {}

  void write_header(std::string_view header) override { write(header.data(), header.size()); }
  void write(const char* data, std::size_t size) override {
    file_.write(data, size);
    if (digest_ != nullptr) digest_->add(data, size);
  }
  void commit() override { file_.commit(); }

 private:
  atomic_file file_;
  file_digest* digest_;
};

class file_sinks final : public sink_factory {
 public:
  file_sinks(std::string directory, const row_format& format,
             const compression_settings& compression)
      : directory_(std::move(directory)), format_(format), compression_(compression) {}

  std::unique_ptr<table_sink> open(const table_entry& table) override;
  // Where open() puts `table`.
  std::string path_of(const table_entry& table) const;
  // The file open() puts `table` in, without its directory: "stock.csv.zst".
  std::string file_name_of(const table_entry& table) const;

  // The sinks opened from now on keep their file's digest, for digest_of().
  void keep_digests() { keeps_digests_ = true; }
  // The digest of `table`'s file, once its sink is committed.
  const file_digest& digest_of(const table_entry& table) const {
    return digests_[table_index(table)];
  }

 private:
  std::string directory_;
  const row_format& format_;
  compression_settings compression_;
  bool keeps_digests_ = false;
  std::array<file_digest, k_table_count> digests_{};  // by k_tables index
};

}  // namespace tpccgen
