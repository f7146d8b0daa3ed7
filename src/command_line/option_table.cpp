#include "command_line/option_table.h"

#include <algorithm>
#include <iterator>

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
  const auto* found =
      std::find_if(std::begin(k_long_options), std::end(k_long_options), [&](const option& entry) {
        return entry.name != nullptr && spelling == std::string("--") + entry.name;
      });
  return found != std::end(k_long_options) ? found->val : -1;
}

}  // namespace tpccgen::command_line
