#include "command_line/usage_error.h"

#include <string_view>

namespace tpccgen::command_line {

namespace {

constexpr const char* k_usage_hint = "Try 'tpccgen --help' for more information.\n";

// `text` with each control character written as an escape ("\n", "\x02"), so that a message
// quoting it stays on one line.
std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view k_hex = "0123456789abcdef";
      shown += {'\\', 'x', k_hex[byte >> 4], k_hex[byte & 0xf]};
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

int usage_error::report(std::FILE* err) const {
  std::fprintf(err, "tpccgen: %s: %s\n%s", printable(option_).c_str(), printable(message_).c_str(),
               k_usage_hint);
  return 2;
}

}  // namespace tpccgen::command_line
