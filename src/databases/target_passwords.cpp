#include "databases/target_passwords.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tpccgen {

namespace {

// A span of the target to leave out when it is shown, and the password inside it.
struct removal {
  std::size_t start = 0;
  std::size_t end = 0;
  password_span password;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A URI's "password=" query parameters, looked for after every '?' and '&' (a password in the
// user information may hold either), and its password after the user name: up to the last '@'
// that is not inside a parameter's password.
void uri_passwords(std::string_view target, std::size_t authority, std::vector<removal>& found) {
  const std::size_t first_parameter = found.size();
  for (std::size_t mark = target.find_first_of("?&", authority); mark != std::string_view::npos;
       mark = target.find_first_of("?&", mark + 1)) {
    const std::size_t start = mark + 1;
    if (!target.substr(start).starts_with("password=")) continue;
    const std::size_t end = std::min(target.find('&', start), target.size());
    const std::size_t value = start + std::strlen("password=");
    // The parameter goes with the '&' after it, or the last one with the mark before it.
    const bool last = end == target.size();
    found.push_back({last ? mark : start, last ? end : end + 1, {value, end - value}});
  }
  const auto in_parameter = [&](std::size_t at) {
    return std::any_of(found.begin() + static_cast<std::ptrdiff_t>(first_parameter), found.end(),
                       [&](const removal& parameter) {
                         return at >= parameter.password.start &&
                                at < parameter.password.start + parameter.password.length;
                       });
  };
  std::size_t at = target.rfind('@');
  while (at != std::string_view::npos && at > authority && in_parameter(at)) {
    at = target.rfind('@', at - 1);
  }
  // Every '@' inside a parameter's password: the last one may still end a user's password.
  if (at == std::string_view::npos || at <= authority) at = target.rfind('@');
  if (at != std::string_view::npos && at > authority) {
    const std::size_t colon = target.find(':', authority);
    if (colon < at) found.push_back({colon, at, {colon + 1, at - colon - 1}});
  }
}

// The password keyword's values in a libpq "key = value" string: a value is single-quoted,
// with '\' escaping the next character, or a run of characters up to a blank.
void keyword_passwords(std::string_view target, std::vector<removal>& found) {
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < target.size() && is_space(target[at])) ++at;
  };
  while (true) {
    skip_blanks();
    if (at == target.size()) return;
    const std::size_t keyword_start = at;
    while (at < target.size() && target[at] != '=' && !is_space(target[at])) ++at;
    const std::string_view keyword = target.substr(keyword_start, at - keyword_start);
    skip_blanks();
    if (at < target.size() && target[at] == '=') ++at;
    skip_blanks();
    const std::size_t value_start = at;
    const bool quoted = at < target.size() && target[at] == '\'';
    if (quoted) ++at;
    while (at < target.size()) {
      if (target[at] == '\\') {
        at = std::min(at + 2, target.size());
        continue;
      }
      if (quoted ? target[at] == '\'' : is_space(target[at])) break;
      ++at;
    }
    if (quoted && at < target.size()) ++at;
    if (keyword == "password") {
      std::size_t end = at;
      while (end < target.size() && is_space(target[end])) ++end;
      found.push_back({keyword_start, end, {value_start, at - value_start}});
    }
  }
}

std::vector<removal> removals(std::string_view target) {
  std::vector<removal> found;
  const std::size_t scheme = target.find("://");
  if (scheme != std::string_view::npos) {
    uri_passwords(target, scheme + 3, found);
  } else {
    keyword_passwords(target, found);
  }
  std::sort(found.begin(), found.end(),
            [](const removal& a, const removal& b) { return a.start < b.start; });
  return found;
}

}  // namespace

std::vector<password_span> password_spans(std::string_view target) {
  const std::vector<removal> found = removals(target);
  std::vector<password_span> spans(found.size());
  std::transform(found.begin(), found.end(), spans.begin(),
                 [](const removal& one) { return one.password; });
  return spans;
}

std::string without_passwords(std::string_view target) {
  std::string shown;
  std::size_t kept = 0;
  for (const removal& found : removals(target)) {
    // Removals that overlap are left out as one.
    if (found.start > kept) shown.append(target.substr(kept, found.start - kept));
    kept = std::max(kept, found.end);
  }
  shown.append(target.substr(std::min(kept, target.size())));
  return shown;
}

void wipe_passwords(char* target) {
  for (const password_span& span : password_spans(target)) {
    std::memset(target + span.start, 'x', span.length);
  }
}

std::string without_quoted_values(std::string_view message) {
  std::string shown;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t open = message.find('"', at);
    const std::size_t close = open == std::string_view::npos ? open : message.find('"', open + 1);
    if (open == std::string_view::npos) {
      shown.append(message.substr(at));
      break;
    }
    // A quote left open hides the rest.
    if (close == std::string_view::npos) {
      shown.append(message.substr(at, open - at)).append("(not shown)");
      break;
    }
    shown.append(message.substr(at, open - at)).append("(not shown)");
    at = close + 1;
  }
  return shown;
}

}  // namespace tpccgen
