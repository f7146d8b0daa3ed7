// A PostgreSQL target as the command line takes it: a URI (postgresql://, postgres://) or a
// libpq "key=value" string, known by its form and shown without its password. Plain functions.
#pragma once

#include <string>
#include <string_view>

namespace tpccgen {

// Whether `target`, which starts with no scheme, is a libpq "key=value" string: a '=' after its
// first keyword, and no "://".
bool is_libpq_keyword_string(std::string_view target);

// A libpq URI or "key=value" string as "key=value" pairs, the password left out; a URI that
// libpq cannot read as it was given, the password left out; a "key=value" string that it
// cannot read not at all, only a note that it is not shown.
std::string postgresql_target_without_password(const std::string& target);

}  // namespace tpccgen
