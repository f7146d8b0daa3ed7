// Whole decimal numbers as the command line takes them: digits only, no sign, no space, no
// suffix, within a range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace tpccgen::command_line {

// `text` as a whole number in [low, high]; nullopt for any other text.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, Number low, Number high) {
  Number value{};
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace tpccgen::command_line
