// Where a --load target holds a password, found from its text alone, so that the password can
// be left out of what is shown and wiped from the process's arguments even when no database
// library can read the target. A password is, in a URI (scheme://...), the value of a
// "password=" query parameter, and everything from the ':' after the user name to the last '@'
// outside those values; in a libpq "key=value" string, the value of the password keyword.
// Plain functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tpccgen {

// Bytes of a target that hold a password: [start, start + length).
struct password_span {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Every password in `target`, in order.
std::vector<password_span> password_spans(std::string_view target);

// `target` with each password left out, together with what introduces it: the ':' before a
// URI's password, a "password=" parameter or keyword with its separator.
std::string without_passwords(std::string_view target);

// Overwrites each password in the C string `target` with 'x', keeping its length.
void wipe_passwords(char* target);

// `message` with every double-quoted value replaced by "(not shown)", and all after a quote
// left open: libpq's messages quote the values of the target they stumble on, which may be a
// password or part of one.
std::string without_quoted_values(std::string_view message);

}  // namespace tpccgen
