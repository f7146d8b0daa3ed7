#include "databases/postgresql/target.h"

#include <libpq-fe.h>

#include "databases/target_passwords.h"

namespace tpccgen {

bool is_libpq_keyword_string(std::string_view target) {
  return target.find("://") == std::string_view::npos &&
         target.find('=') != std::string_view::npos && !target.starts_with("=");
}

std::string postgresql_target_without_password(const std::string& target) {
  // Left out from the text first: libpq may read a password with a '/' as a host and port.
  const std::string shown = without_passwords(target);
  PQconninfoOption* options = PQconninfoParse(shown.c_str(), nullptr);
  if (options == nullptr) {
    return shown.find("://") != std::string::npos ? shown : "(not shown: libpq cannot read it)";
  }
  std::string pairs;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr || std::string_view(option->keyword) == "password") continue;
    std::string value;
    for (const char* c = option->val; *c != '\0'; ++c) {
      if (*c == '\'' || *c == '\\') value += '\\';
      value += *c;
    }
    pairs += std::string(pairs.empty() ? "" : " ") + option->keyword + "='" + value + "'";
  }
  PQconninfoFree(options);
  return pairs;
}

}  // namespace tpccgen
