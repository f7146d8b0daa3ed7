// Where a table's rows go once generated: an atomic file, a compressed atomic file, standard
// output, a database connection. The table writer generates blocks in parallel and hands them
// to the table's sink strictly in file order, from one thread at a time: first the header line
// (with its line feed), then each block's CSV text, then commit() once the last block is in.
// A sink destroyed without commit() leaves the place it writes to as it was (the old file, the
// database without the rows). Every failure is thrown as an exception whose what() reads
// "<path, table or step>: <reason>", as file_error does.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tpccgen {

struct table_entry;

class table_sink {
 public:
  virtual ~table_sink() = default;

  // Appends `size` bytes of CSV text, whole rows only.
  virtual void write(const char* data, std::size_t size) = 0;
  // Makes the table complete where it goes: renames the file into place, ends the stream.
  virtual void commit() = 0;

  // A sink that encodes what it is given (compression) may have each block encoded in the
  // writer's parallel stage rather than in write(). When encodes() is true, the table writer
  // calls encode() on each whole block, from any thread and several at once, then hands the
  // blocks to write_encoded() in order instead of to write(). The header still goes to write().
  virtual bool encodes() const { return false; }
  // Encodes `size` bytes of CSV text into `out`, grown as needed; returns the bytes it made.
  virtual std::size_t encode(const char* data, std::size_t size, std::vector<char>& out) const;
  // Appends what encode() made for the next block.
  virtual void write_encoded(const char* data, std::size_t size);
};

// Opens the sink each table of a run goes to. Tables are written side by side, so open() is
// called from several threads at once.
class sink_factory {
 public:
  virtual ~sink_factory() = default;

  // The sink for the whole of `table`; throws as the sink's own failures do.
  virtual std::unique_ptr<table_sink> open(const table_entry& table) = 0;
};

}  // namespace tpccgen
