// Where a table's rows go once generated: an atomic file, a compressed atomic file, standard
// output, a database connection. The protocol is explicit, and the table writer keeps it:
//   1. write_header(): the header line (with its line feed) on its own, once, before any block;
//      empty for a part of a table written without one;
//   2. write(): each block, strictly in file order, from one thread at a time;
//   3. commit(), once the last block is in.
// Both the header and the blocks go through the sink's encoders first (see encoder_chain); the
// blocks are encoded in the writer's parallel stage, so that write() only appends. A sink
// destroyed without commit() leaves the place it writes to as it was (the old file, the
// database without the rows). Every failure is thrown as an exception whose what() reads
// "<path, table or step>: <reason>", as file_error does.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tpccgen {

struct table_entry;

// One stage of a sink's encoding: turns a block's bytes into what the next stage takes (a row
// encoder's typed values, compression's frames). Constant once made: encode() runs on several
// threads at once.
class block_encoder {
 public:
  virtual ~block_encoder() = default;

  // Encodes `size` bytes of whole rows into `out`, grown as needed; returns the bytes made.
  virtual std::size_t encode(const char* data, std::size_t size, std::vector<char>& out) const = 0;
  // What the header line becomes: by default encoded as a block is (a frame of its own); a row
  // encoder hands it on as it is, for the sink to check against its columns.
  virtual std::string encode_header(std::string_view header) const;
};

// The buffers an encoder chain works in for one block, kept from block to block.
struct encoding_buffers {
  std::vector<char> first;
  std::vector<char> second;
};

// The encoders a sink's header and blocks go through, in order: a row encoder (the typed
// values of an embedded database) first, then compression. Empty for a sink that takes the
// generated text as it is.
class encoder_chain {
 public:
  void add(std::unique_ptr<block_encoder> encoder) { encoders_.push_back(std::move(encoder)); }
  bool empty() const { return encoders_.empty(); }
  std::size_t size() const { return encoders_.size(); }

  // Runs each encoder on what the one before made; the result lies in `buffers`. Any thread,
  // several at once, each with buffers of its own.
  std::string_view encode(const char* data, std::size_t size, encoding_buffers& buffers) const;
  // The header line through each encoder; an empty header stays empty.
  std::string encode_header(std::string header) const;

 private:
  std::vector<std::unique_ptr<block_encoder>> encoders_;
};

class table_sink {
 public:
  virtual ~table_sink() = default;

  // The header line as the encoders made it; empty when the part has none.
  virtual void write_header(std::string_view header) = 0;
  // Appends the next block as the encoders made it: whole rows only.
  virtual void write(const char* data, std::size_t size) = 0;
  // Makes the table complete where it goes: renames the file into place, ends the stream.
  virtual void commit() = 0;

  // What the table writer runs on the header and the blocks before handing them over. A sink
  // adds its own row encoder when made; its factory may add more (compression).
  encoder_chain& encoders() { return encoders_; }
  const encoder_chain& encoders() const { return encoders_; }

 private:
  encoder_chain encoders_;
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
