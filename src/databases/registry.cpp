#include "databases/registry.h"

#include <algorithm>
#include <iterator>

#include "databases/mysql/load.h"
#include "databases/mysql/reader.h"
#include "databases/postgresql/load.h"
#include "databases/postgresql/reader.h"
#include "databases/postgresql/target.h"
#include "databases/sqlite/load.h"
#include "databases/sqlite/reader.h"
#include "databases/target_passwords.h"

namespace tpccgen {

namespace {

// The sizes were measured with seed 7 at W = 1 and 4 (InnoDB, whose files grow by extents: at
// W = 4 and 20): PostgreSQL's by pg_database_size, less an empty database's; MariaDB's as its
// InnoDB files; SQLite's as the file.

constexpr std::string_view k_postgresql_schemes[] = {"postgresql://", "postgres://"};
constexpr database_size k_postgresql_sizes[] = {
    {"basic", 99063125, 13125135},
    {"tpcc", 104387925, 13739535},
};

constexpr std::string_view k_mysql_schemes[] = {"mysql://"};
constexpr database_size k_mysql_sizes[] = {
    {"basic", 93521920, 41297042},
    {"tpcc", 102303744, 37627995},
};
constexpr refused_option k_mysql_refused[] = {
    {"--partitions",
     "InnoDB (MySQL, MariaDB) takes no foreign keys on partitioned tables, "
     "and this load partitions PostgreSQL's only; load without --partitions"},
};

constexpr std::string_view k_sqlite_scheme = "sqlite:";
constexpr std::string_view k_sqlite_schemes[] = {k_sqlite_scheme};
constexpr database_size k_sqlite_sizes[] = {
    {"basic", 77400747, 7099733},
    {"tpcc", 82219008, 7897088},
};
constexpr refused_option k_sqlite_refused[] = {
    {"--partitions", "SQLite has no partitioned tables; load without --partitions"},
};

const database_kind k_kinds[] = {
    {
        .name = "postgresql",
        .schemes = k_postgresql_schemes,
        .names_schemeless = is_libpq_keyword_string,
        .forms = "postgresql://..., postgres://..., a libpq \"key=value\" string",
        .help = "postgresql://[USER@]HOST[:PORT]/DB or \"host=... dbname=...\" (libpq;\n"
                "password from PGPASSWORD or ~/.pgpass),\n",
        .malformed = nullptr,
        .without_password = postgresql_target_without_password,
        .open_load = open_postgresql_load,
        .open_reader = open_postgresql_reader,
        .measured_on = "PostgreSQL 15",
        .file_of = nullptr,
        .sizes = k_postgresql_sizes,
        .refused = {},
    },
    {
        .name = "mysql",
        .schemes = k_mysql_schemes,
        .names_schemeless = nullptr,
        .forms = "mysql://user[:password]@host[:port]/database",
        .help = "mysql://[USER@]HOST[:PORT]/DB[?socket=PATH] (password from\n"
                "MYSQL_PWD or ~/.my.cnf), ",
        .malformed = nullptr,
        .without_password = [](const std::string& target) { return without_passwords(target); },
        .open_load = open_mysql_load,
        .open_reader = open_mysql_reader,
        .measured_on = "MariaDB 10.11 with InnoDB",
        .file_of = nullptr,
        .sizes = k_mysql_sizes,
        .refused = k_mysql_refused,
    },
    {
        .name = "sqlite",
        .schemes = k_sqlite_schemes,
        .names_schemeless = nullptr,
        .forms = "sqlite:PATH",
        .help = "sqlite:PATH",
        .malformed =
            [](std::string_view target) {
              return target == k_sqlite_scheme
                         ? std::string_view("expected sqlite:PATH, with the database file's path")
                         : std::string_view();
            },
        .without_password = nullptr,
        .open_load = open_sqlite_load,
        .open_reader = open_sqlite_reader,
        .measured_on = {},
        .file_of = [](std::string_view target) {
          return std::string(target.substr(k_sqlite_scheme.size()));
        },
        .sizes = k_sqlite_sizes,
        .refused = k_sqlite_refused,
    },
};

}  // namespace

std::span<const database_kind> database_kinds() { return k_kinds; }

const database_kind* find_database_kind(std::string_view target) {
  for (const database_kind& kind : k_kinds) {
    for (const std::string_view scheme : kind.schemes) {
      if (target.starts_with(scheme)) return &kind;
    }
  }
  const auto* schemeless =
      std::find_if(std::begin(k_kinds), std::end(k_kinds), [&](const database_kind& kind) {
        return kind.names_schemeless != nullptr && kind.names_schemeless(target);
      });
  return schemeless != std::end(k_kinds) ? schemeless : nullptr;
}

bool database_target_known(std::string_view target, std::string& reason) {
  if (const database_kind* kind = find_database_kind(target)) {
    reason = kind->malformed != nullptr ? kind->malformed(target) : std::string_view();
    return reason.empty();
  }
  // The value may hold a password: it is not repeated.
  reason = "expected ";
  for (std::size_t i = 0; i < std::size(k_kinds); ++i) {
    if (i > 0) reason += i + 1 == std::size(k_kinds) ? ", or " : ", ";
    reason += k_kinds[i].forms;
  }
  return false;
}

std::string target_without_password(const std::string& target) {
  const database_kind* kind = find_database_kind(target);
  return kind != nullptr && kind->without_password != nullptr ? kind->without_password(target)
                                                               : target;
}

std::uint64_t estimated_database_bytes(const database_kind& kind, std::string_view rules,
                                       int first, int last) {
  const auto size = std::find_if(kind.sizes.begin(), kind.sizes.end(),
                                  [&](const database_size& known) { return known.rules == rules; });
  if (size == kind.sizes.end()) return 0;
  return static_cast<std::uint64_t>(size->warehouse_bytes * (last - first + 1) +
                                    (first == 1 ? size->item_bytes : 0));
}

}  // namespace tpccgen
