#include "command_line/option_table.h"

namespace tpccgen::command_line {

std::string option_name(int id) {
  for (const option& entry : k_long_options) {
    if (entry.name == nullptr || entry.val != id) continue;
    const std::string long_name = std::string("--") + entry.name;
    return id < 256 ? std::string("-") + static_cast<char>(id) + "/" + long_name : long_name;
  }
  return std::string{'-', static_cast<char>(id)};
}

int option_id(std::string_view spelling) {
  for (const option& entry : k_long_options) {
    if (entry.name != nullptr && spelling == std::string("--") + entry.name) return entry.val;
  }
  return -1;
}

}  // namespace tpccgen::command_line
