#include "verify/file_verify.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "output/file_sink.h"
#include "progress.h"
#include "verify/row_difference.h"
#include "verify/table_text.h"
#include "writer/table_writer.h"

namespace tpccgen {

namespace {

// A block on its way through the check: its place in the table and in the file's text, and
// what the file holds there (in block->encoding.first).
struct checked_block {
  block_buffer* block = nullptr;
  std::uint64_t position = 0;
  std::uint64_t offset = 0;
  std::size_t found = 0;  // bytes of a compressed file's text read for it, in block->encoding.first
  bool same = false;
};

// How many blocks from the first that differs are kept to name the difference: enough for the
// rows after it, which tell a changed row from a missing or an extra one.
constexpr std::uint64_t k_blocks_kept = 3;
constexpr std::uint64_t k_none = std::numeric_limits<std::uint64_t>::max();

// The generated text and the file's text from the first block that differs on.
struct first_difference {
  std::uint64_t position = k_none;
  std::uint64_t rows_before = 0;  // generated rows before it
  std::string generated;
  std::string found;
  std::uint64_t blocks_kept = 0;
};

// The row of `text` that starts at `start`, without its line feed; `complete` says whether a
// line feed ends it.
std::string_view row_at(std::string_view text, std::size_t start, bool& complete) {
  const std::size_t end = text.find('\n', start);
  complete = end != std::string_view::npos;
  return text.substr(start, complete ? end - start : std::string_view::npos);
}

std::uint64_t line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

class table_file_check {
 public:
  table_file_check(const run_settings& run, const table_entry& table, compression kind)
      : run_(run),
        table_(table),
        name_(run.format->file_name(table) + file_suffix(kind)),
        path_(table_path(run.directory, name_)),
        kind_(kind) {}

  table_verdict check() {
    text_ = table_text::open(path_, kind_);
    if (!text_) return differs("missing");
    if (std::optional<std::string> header = header_difference()) return differs(*header);
    compare_blocks();
    if (difference_.position == k_none) return after_last_block();
    return at_first_difference();
  }

 private:
  table_verdict differs(const std::string& what) const { return {false, name_ + ": " + what}; }

  // The file's first line against the generated header.
  std::optional<std::string> header_difference() {
    const std::string header = run_.format->header_line(table_);
    std::string found(header.size(), '\0');
    found.resize(text_->read(found.data(), found.size()));
    offset_ = found.size();
    if (found == header) return std::nullopt;
    if (found.empty()) return "empty" + broken_note();
    const std::size_t end = found.find('\n');
    const row_fields names = split_row(std::string_view(found).substr(0, end), *run_.format);
    const row_fields generated =
        split_row(std::string_view(header).substr(0, header.size() - 1), *run_.format);
    std::size_t column = 0;
    while (column < names.size() && column < generated.size() &&
           names[column] == generated[column]) {
      ++column;
    }
    if (column < generated.size()) {
      return "header: column " + std::to_string(column + 1) + " is '" +
             std::string(column < names.size() ? names[column] : "") + "', generated '" +
             std::string(generated[column]) + "'";
    }
    return "header: more columns than the generated " + std::to_string(generated.size());
  }

  // Generates the blocks and compares each with the file's bytes at its place.
  void compare_blocks() {
    table_blocks blocks(run_, table_, run_.rules->layout_of(table_),
                        {run_.first_warehouse, run_.last_warehouse});
    const std::string file_name = run_.format->file_name(table_);
    if (run_.progress != nullptr) run_.progress->start_table(file_name, blocks.expected_rows());
    std::atomic<std::uint64_t> first_bad{k_none};
    const auto kept = [&](std::uint64_t position) {
      const std::uint64_t bad = first_bad.load(std::memory_order_relaxed);
      return bad == k_none || position < bad + k_blocks_kept;
    };
    std::uint64_t position = 0;
    std::uint64_t finished = 0;
    // A compressed file's text comes as one stream: each block's part of it is read in order,
    // into the block's second buffer (as a compressing run holds one), and compared on any
    // worker. A plain file is read at each block's place, on any worker, a piece at a time.
    const bool in_place = text_->random_access();
    const auto compare = [&](checked_block checked) {
      const block_buffer& block = *checked.block;
      if (!kept(checked.position)) {
        checked.same = true;
      } else if (in_place) {
        checked.same = same_at(checked.offset, block.bytes.get(), block.size);
      } else {
        checked.same = checked.found == block.size &&
                       std::memcmp(block.encoding.first.data(), block.bytes.get(), block.size) == 0;
      }
      if (!checked.same) {
        std::uint64_t bad = first_bad.load();
        while (checked.position < bad && !first_bad.compare_exchange_weak(bad, checked.position)) {
        }
      }
      return checked;
    };
    oneapi::tbb::parallel_pipeline(
        blocks.tokens(in_place ? blocks.capacity() : 2 * blocks.capacity()),
        blocks.generate() &
            oneapi::tbb::make_filter<block_buffer*, checked_block>(
                oneapi::tbb::filter_mode::serial_in_order,
                [&](block_buffer* block) {
                  blocks.fill_credit_coins(*block);
                  checked_block checked{block, position++, offset_};
                  offset_ += block->size;
                  if (!in_place && kept(checked.position)) {
                    block->encoding.first.resize(
                        std::max(block->encoding.first.size(), block->size));
                    checked.found = text_->read(block->encoding.first.data(), block->size);
                  }
                  return checked;
                }) &
            oneapi::tbb::make_filter<checked_block, checked_block>(
                oneapi::tbb::filter_mode::parallel, compare) &
            oneapi::tbb::make_filter<checked_block, void>(
                oneapi::tbb::filter_mode::serial_in_order, [&](const checked_block& checked) {
                  keep(checked);
                  ++finished;
                  rows_ += checked.block->rows;
                  if (run_.progress != nullptr) {
                    run_.progress->advance(checked.block->rows, checked.block->size);
                  }
                  blocks.give_back(checked.block);
                }));
    if (finished != blocks.count()) throw table_cancelled(file_name + ": cancelled");
    last_position_ = blocks.count() == 0 ? 0 : blocks.count() - 1;
    if (run_.progress != nullptr) {
      run_.progress->finish_table(file_name, blocks.expected_rows(), rows_);
    }
  }

  // Whether the plain file holds `size` bytes at `offset` that are those at `bytes`.
  bool same_at(std::uint64_t offset, const char* bytes, std::size_t size) const {
    constexpr std::size_t k_piece = std::size_t{1} << 18;
    thread_local std::vector<char> piece(k_piece);
    for (std::size_t done = 0; done < size;) {
      const std::size_t want = std::min(k_piece, size - done);
      if (text_->read_at(offset + done, piece.data(), want) != want ||
          std::memcmp(piece.data(), bytes + done, want) != 0) {
        return false;
      }
      done += want;
    }
    return true;
  }

  // In order: keeps the first block that differs and those after it.
  void keep(const checked_block& checked) {
    first_difference& kept = difference_;
    if (kept.position == k_none) {
      if (checked.same) {
        rows_before_ += checked.block->rows;
        return;
      }
      kept.position = checked.position;
      kept.rows_before = rows_before_;
    } else if (checked.position != kept.position + kept.blocks_kept ||
               kept.blocks_kept == k_blocks_kept) {
      return;
    }
    kept.generated.append(checked.block->bytes.get(), checked.block->size);
    if (text_->random_access()) {
      const std::size_t start = kept.found.size();
      kept.found.resize(start + checked.block->size);
      kept.found.resize(start + text_->read_at(checked.offset, kept.found.data() + start,
                                               checked.block->size));
    } else {
      kept.found.append(checked.block->encoding.first.data(), checked.found);
    }
    ++kept.blocks_kept;
    end_offset_ = checked.offset + checked.block->size;
  }

  // Up to `size` bytes of the file's text after the last block.
  std::string read_after_blocks(std::size_t size) {
    std::string bytes(size, '\0');
    bytes.resize(text_->random_access() ? text_->read_at(offset_, bytes.data(), size)
                                        : text_->read(bytes.data(), size));
    offset_ += bytes.size();
    return bytes;
  }

  // The rows of `start` and of the rest of the file, all found after the last generated row.
  std::string rows_after_the_last(const std::string& start) {
    bool complete = false;
    const row_fields first = split_row(row_at(start, 0, complete), *run_.format);
    std::uint64_t rows = line_feeds(start);
    char last = start.back();
    for (std::string more = read_after_blocks(1 << 20); !more.empty();
         more = read_after_blocks(1 << 20)) {
      rows += line_feeds(more);
      last = more.back();
    }
    if (last != '\n') ++rows;
    return rows_more_than_generated(table_, rows, first);
  }

  std::string broken_note() const {
    return text_->broken().empty() ? std::string() : " (" + text_->broken() + ")";
  }

  table_verdict after_last_block() {
    const std::string more = read_after_blocks(std::size_t{1} << 16);
    if (!more.empty()) return differs(rows_after_the_last(more));
    if (!text_->broken().empty()) {
      return differs("unreadable after its last row: " + text_->broken());
    }
    return {true, as_generated_line(table_, rows_)};
  }

  table_verdict at_first_difference() {
    first_difference& kept = difference_;
    const bool to_the_end = kept.position + kept.blocks_kept > last_position_;
    if (to_the_end) {
      // The file's text past the last block, for the rows after a difference near the end.
      offset_ = end_offset_;
      kept.found += read_after_blocks(2 * table_.max_row_bytes() + 2);
    }
    const std::string_view generated = kept.generated;
    const std::string_view found = kept.found;
    const auto differing = std::mismatch(generated.begin(), generated.end(), found.begin(), found.end());
    const auto at = static_cast<std::size_t>(differing.first - generated.begin());
    if (differing.second == found.end() && found.size() < generated.size()) {
      return differs("ends after " + grouped(kept.rows_before + line_feeds(found)) + " of " +
                     grouped(rows_) + " rows" + broken_note());
    }
    if (differing.first == generated.end()) {
      return differs(rows_after_the_last(std::string(found.substr(generated.size()))));
    }
    const std::size_t start = at == 0 ? 0 : generated.rfind('\n', at - 1) + 1;
    bool complete = false;
    const row_fields generated_row = split_row(row_at(generated, start, complete), *run_.format);
    const std::size_t next_start = generated.find('\n', start) + 1;
    const std::optional<row_fields> next_generated =
        next_start < generated.size()
            ? std::optional(split_row(row_at(generated, next_start, complete), *run_.format))
            : std::nullopt;
    const row_fields found_row = split_row(row_at(found, start, complete), *run_.format);
    std::optional<row_fields> next_found;
    if (complete) {
      const std::size_t found_next = found.find('\n', start) + 1;
      if (found_next < found.size()) {
        next_found = split_row(row_at(found, found_next, complete), *run_.format);
      }
    }
    const same_field bytes = [](std::size_t, std::string_view a, std::string_view b) {
      return a == b;
    };
    return differs(row_difference(table_, generated_row,
                                  next_generated ? &*next_generated : nullptr, found_row,
                                  next_found ? &*next_found : nullptr, bytes) +
                   broken_note());
  }

  const run_settings& run_;
  const table_entry& table_;
  std::string name_;
  std::string path_;
  compression kind_;
  std::unique_ptr<table_text> text_;
  std::uint64_t offset_ = 0;  // where the next bytes of the file's text are read
  std::uint64_t rows_ = 0;    // rows generated
  std::uint64_t rows_before_ = 0;
  std::uint64_t last_position_ = 0;
  std::uint64_t end_offset_ = 0;  // the end of the last block kept
  first_difference difference_;
};

}  // namespace

table_verdict verify_table_file(const run_settings& run, const table_entry& table,
                                compression kind) {
  return table_file_check(run, table, kind).check();
}

int verify_files(const run_options& options, const run_settings& run, int jobs) {
  return check_tables(options, run.writes_first_shard(), jobs, run.progress,
                      [&](const table_entry& table) {
                        return verify_table_file(run, table, options.compression.kind);
                      });
}

}  // namespace tpccgen
