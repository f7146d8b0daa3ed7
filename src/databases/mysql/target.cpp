#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "databases/mysql/load.h"
#include "load/load_error.h"

namespace tpccgen {

namespace {

constexpr std::string_view k_scheme = "mysql://";
// The longest name the server takes for a database.
constexpr std::size_t k_max_name = 64;

// %XX escapes decoded; throws on a malformed one.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0) {
      throw load_error("connect: a '%' in the mysql:// target is not followed by two hex digits");
    }
    decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return decoded;
}

}  // namespace

mysql_target parse_mysql_target(std::string_view target) {
  mysql_target parts;
  std::string_view rest = target.substr(k_scheme.size());
  std::string_view query;
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  // The user information ends at the last '@' before the query, so that a password may hold
  // a '/' or an '@' as it is; an '@' in the database name is written %40.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view login = rest.substr(0, at);
    const std::size_t colon = login.find(':');
    parts.user = percent_decoded(login.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = percent_decoded(login.substr(colon + 1));
    if (parts.user->empty()) parts.user.reset();
    rest = rest.substr(at + 1);
  }
  const std::size_t path = rest.find('/');
  if (path == std::string_view::npos || path + 1 == rest.size()) {
    throw load_error("connect: expected mysql://user[:password]@host[:port]/database");
  }
  parts.database = percent_decoded(rest.substr(path + 1));
  std::string_view host = rest.substr(0, path);
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string port(host.substr(colon + 1));
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(port) > 65535) {
      throw load_error("connect: the port of the mysql:// target is not a number up to 65535");
    }
    parts.port = static_cast<unsigned>(std::stoul(port));
    host = host.substr(0, colon);
  }
  parts.host = percent_decoded(host);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("socket=")) {
      parts.socket = percent_decoded(pair.substr(7));
    } else {
      throw load_error("connect: the mysql:// target takes only the parameter socket=PATH");
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  if (parts.database.find('/') != std::string::npos ||
      parts.database.size() + k_mysql_staging_suffix.size() > k_max_name) {
    throw load_error("connect: the database name must have no '/' and at most " +
                     std::to_string(k_max_name - k_mysql_staging_suffix.size()) + " characters");
  }
  return parts;
}

std::string quoted_name(const std::string& name) {
  std::string quoted = "`";
  for (const char c : name) {
    quoted += c;
    if (c == '`') quoted += '`';
  }
  return quoted + "`";
}

}  // namespace tpccgen
