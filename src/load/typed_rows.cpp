#include "load/typed_rows.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tpccgen {

namespace {

// Each field is a kind byte and its value: the kind alone for a NULL, 8 bytes for an integer,
// a 4-byte length and the bytes for a text. A row of the wrong field count is the k_bad_row
// byte and a 4-byte count.
enum field_kind : char { k_null, k_integer, k_text, k_bad_row };

template <typename value>
char* put(char* at, value number) {
  std::memcpy(at, &number, sizeof number);
  return at + sizeof number;
}

template <typename value>
const char* take(const char* at, value& number) {
  std::memcpy(&number, at, sizeof number);
  return at + sizeof number;
}

}  // namespace

typed_row_encoder::typed_row_encoder(std::vector<bool> integer_columns, char separator)
    : integer_columns_(std::move(integer_columns)), separator_(separator) {}

std::size_t typed_row_encoder::encode(const char* data, std::size_t size,
                                      std::vector<char>& out) const {
  const std::size_t width = integer_columns_.size();
  std::size_t used = 0;
  std::string_view text(data, size);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view row = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // At most a kind and 8 bytes per field, or a kind, a length and the field's own bytes.
    const std::size_t most = used + row.size() + 9 * (width + 1);
    if (out.size() < most) out.resize(std::max(most, 2 * out.size()));
    const std::size_t row_start = used;
    std::size_t column = 0;
    for (std::size_t start = 0;; ++column) {
      const std::size_t separator = row.find(separator_, start);
      const std::string_view field =
          row.substr(start, separator == std::string_view::npos ? separator : separator - start);
      if (column < width) {
        used =
            static_cast<std::size_t>(encode_field(column, field, out.data() + used) - out.data());
      }
      if (separator == std::string_view::npos) break;
      start = separator + 1;
    }
    if (column + 1 != width) {
      used = row_start;
      out[used++] = k_bad_row;
      used = static_cast<std::size_t>(
          put(out.data() + used, static_cast<std::uint32_t>(column + 1)) - out.data());
    }
  }
  return used;
}

char* typed_row_encoder::encode_field(std::size_t column, std::string_view field, char* at) const {
  if (field.empty()) {
    *at++ = k_null;
    return at;
  }
  if (integer_columns_[column]) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    if (error == std::errc() && end == field.data() + field.size()) {
      *at++ = k_integer;
      return put(at, number);
    }
  }
  *at++ = k_text;
  at = put(at, static_cast<std::uint32_t>(field.size()));
  std::memcpy(at, field.data(), field.size());
  return at + field.size();
}

std::uint32_t typed_rows_reader::begin_row() {
  if (*at_ != k_bad_row) return 0;
  std::uint32_t fields = 0;
  at_ = take(at_ + 1, fields);
  return fields;
}

typed_field typed_rows_reader::next_field() {
  typed_field field;
  const char kind = *at_++;
  if (kind == k_integer) {
    field.type = typed_field::kind::integer;
    at_ = take(at_, field.integer);
  } else if (kind == k_text) {
    std::uint32_t length = 0;
    at_ = take(at_, length);
    field.type = typed_field::kind::text;
    field.text = std::string_view(at_, length);
    at_ += length;
  }
  return field;
}

}  // namespace tpccgen
