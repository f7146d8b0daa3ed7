// What a --load target names, read from its text: the kind of database (a libpq "key=value"
// string has no scheme), each kind's row of the registry whole, a mysql:// target's parts with
// their %XX escapes decoded, or the reason it is malformed; and that no part of its password
// shows, neither in the target as the run's lines show it nor in the message of a connection
// that failed.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "command_line/option_table.h"
#include "databases/mysql/load.h"
#include "databases/postgresql/connection.h"
#include "databases/registry.h"
#include "load/load_error.h"
#include "load/schema_sql.h"
#include "rules/rule_set.h"

namespace tpccgen {
namespace {

TEST(database_kind, is_read_from_the_scheme_or_a_keyword_string) {
  const struct {
    const char* target;
    std::string_view kind;  // empty: none
  } cases[] = {
      {"postgresql://u@h/db", "postgresql"},
      {"postgres:///db", "postgresql"},
      {"host=/tmp dbname=tpcc", "postgresql"},
      {"dbname=a=b", "postgresql"},
      {"mysql://u@h/db", "mysql"},
      {"sqlite:tpcc.db", "sqlite"},
      {"sqlite:", "sqlite"},
      {"sqlite:a=b.db", "sqlite"},  // a scheme comes before a keyword string
      {"=tpcc", ""},                // no keyword before the '='
      {"tpcc", ""},
      {"", ""},
      {"mariadb://u@h/db", ""},
      {"http://h/?a=b", ""},  // a scheme, so not a keyword string
      {"MySQL://u@h/db", ""},
  };
  for (const auto& test_case : cases) {
    const database_kind* kind = find_database_kind(test_case.target);
    EXPECT_EQ(kind != nullptr ? kind->name : std::string_view(), test_case.kind)
        << test_case.target;
  }
  std::string reason;
  EXPECT_FALSE(database_target_known("sqlite:", reason));
  EXPECT_EQ(reason, "expected sqlite:PATH, with the database file's path");
  EXPECT_FALSE(database_target_known("secret", reason));
  EXPECT_EQ(reason,
            "expected postgresql://..., postgres://..., a libpq \"key=value\" string, "
            "mysql://user[:password]@host[:port]/database, or sqlite:PATH");
  EXPECT_TRUE(database_target_known("sqlite:x.db", reason));
}

TEST(database_kinds, rows_are_whole) {
  for (const database_kind& kind : database_kinds()) {
    EXPECT_NE(kind.open_load, nullptr) << kind.name;
    EXPECT_NE(kind.open_reader, nullptr) << kind.name;
    EXPECT_NE(kind.help.find(kind.schemes.front()), std::string_view::npos) << kind.name;
    // A server says where its sizes were measured; an embedded database names its file.
    EXPECT_NE(kind.measured_on.empty(), kind.file_of == nullptr) << kind.name;
    for (const rule_set& rules : rule_sets()) {
      EXPECT_GT(estimated_database_bytes(kind, rules.name, 1, 1), 0u) << kind.name << rules.name;
      EXPECT_NO_THROW(schema_of(kind.name, rules.name)) << kind.name << rules.name;
    }
    for (const refused_option& refused : kind.refused) {
      EXPECT_GE(command_line::option_id(refused.option), 0) << kind.name << refused.option;
    }
    for (const std::string_view scheme : kind.schemes) {
      EXPECT_EQ(find_database_kind(scheme), &kind) << scheme;  // no other kind's scheme
    }
  }
}

struct mysql_case {
  const char* target;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  unsigned port;
  std::string database;
  std::string socket;
};

void PrintTo(const mysql_case& test_case, std::ostream* out) { *out << test_case.target; }

class mysql_target_parts : public ::testing::TestWithParam<mysql_case> {};

TEST_P(mysql_target_parts, are_split_and_decoded) {
  const mysql_case& expected = GetParam();
  const mysql_target parts = parse_mysql_target(expected.target);
  EXPECT_EQ(parts.user, expected.user);
  EXPECT_EQ(parts.password, expected.password);
  EXPECT_EQ(parts.host, expected.host);
  EXPECT_EQ(parts.port, expected.port);
  EXPECT_EQ(parts.database, expected.database);
  EXPECT_EQ(parts.socket, expected.socket);
}

INSTANTIATE_TEST_SUITE_P(
    forms, mysql_target_parts,
    ::testing::Values(
        mysql_case{"mysql://root@localhost:3306/tpcc", "root", std::nullopt, "localhost", 3306,
                   "tpcc", ""},
        mysql_case{"mysql://h/tpcc", std::nullopt, std::nullopt, "h", 0, "tpcc", ""},
        // An empty user is left to the option files; an empty password is a password.
        mysql_case{"mysql://:@h/d", std::nullopt, "", "h", 0, "d", ""},
        // The login ends at the last '@': the password may hold ':', '/' and '@' as they are.
        mysql_case{"mysql://u:p:a/s@w@h/d", "u", "p:a/s@w", "h", 0, "d", ""},
        mysql_case{"mysql://u%40x:p%25%3a%2F@h%2d1/t%c3%a9st", "u@x", "p%:/", "h-1", 0,
                   "t\xc3\xa9st", ""},
        // An IPv6-style host keeps its colons; only the last one starts the port.
        mysql_case{"mysql://u@::1:65535/d", "u", std::nullopt, "::1", 65535, "d", ""},
        mysql_case{"mysql://u@/d?socket=/run/my%20sql.sock", "u", std::nullopt, "", 0, "d",
                   "/run/my sql.sock"},
        // An '@' in the query is not the end of the login.
        mysql_case{"mysql://u@h/d?socket=/a@b", "u", std::nullopt, "h", 0, "d", "/a@b"}),
    [](const auto& test) { return "target_" + std::to_string(test.index); });

TEST(mysql_target, that_is_malformed_is_refused_with_the_reason) {
  const struct {
    const char* target;
    const char* reason;  // a part of the message
  } cases[] = {
      {"mysql://", "expected mysql://"},
      {"mysql://u@h", "expected mysql://"},
      {"mysql://u@h/", "expected mysql://"},
      {"mysql://u@h:/d", "port"},
      {"mysql://u@h:65536/d", "port"},
      {"mysql://u@h:123456/d", "port"},
      {"mysql://u@h:-1/d", "port"},
      {"mysql://u@h:3a/d", "port"},
      {"mysql://u:p%4@h/d", "two hex digits"},
      {"mysql://u:p%@h/d", "two hex digits"},
      {"mysql://u@h/d%zz", "two hex digits"},
      {"mysql://u@h/d%4", "two hex digits"},
      {"mysql://u@h/d?user=x", "only the parameter socket"},
      {"mysql://u@h/a/b", "no '/'"},
      {"mysql://u@h/a%2fb", "no '/'"},
  };
  for (const auto& test_case : cases) {
    try {
      parse_mysql_target(test_case.target);
      ADD_FAILURE() << test_case.target << " was read";
    } catch (const load_error& error) {
      EXPECT_NE(std::string(error.what()).find(test_case.reason), std::string::npos)
          << test_case.target << ": " << error.what();
    }
  }
}

TEST(mysql_target, database_name_leaves_room_for_the_staging_suffix) {
  // The server takes names of up to 64 characters; the staging database adds 16.
  const std::string longest(48, 'd');
  EXPECT_EQ(parse_mysql_target("mysql://h/" + longest).database, longest);
  EXPECT_THROW(parse_mysql_target("mysql://h/" + longest + "d"), load_error);
}

TEST(target_without_password, shows_no_part_of_a_password) {
  const struct {
    const char* target;
    const char* shown;  // a part that must show
  } cases[] = {
      {"postgresql://u:s3cr3t@db1/tpcc", "db1"},
      {"postgresql://u@db1/tpcc?password=s3@cr3t&sslmode=require", "require"},
      // Targets libpq cannot read: the text with the password left out, or nothing.
      {"postgresql://u@db1/tpcc?password=s3cr3t&bogus=1", "db1"},
      {"postgresql://u:s3/cr3t@db1/tpcc", "db1"},
      {"host=db1 password='s3 cr3t' dbname=tpcc", "db1"},
      {"host=db1 password=s3cr3t bogus=1", "not shown"},
      {"mysql://u:s3cr3t@db1/tpcc", "mysql://u@db1/tpcc"},
  };
  for (const auto& test_case : cases) {
    const std::string shown = target_without_password(test_case.target);
    for (const char* part : {"s3", "cr3t"}) {
      EXPECT_EQ(shown.find(part), std::string::npos) << test_case.target << ": " << shown;
    }
    EXPECT_NE(shown.find(test_case.shown), std::string::npos) << test_case.target << ": " << shown;
  }
}

TEST(pg_connect, hides_the_values_a_failure_quotes_when_the_target_holds_a_password) {
  // No server: libpq's message quotes the socket's path, which a password can run into.
  const struct {
    const char* target;
    bool quoted_shown;
  } cases[] = {
      {"host=/nonexistent/tpccgen-s3cr3t dbname=d", true},
      {"host=/nonexistent/tpccgen-s3cr3t password=pw dbname=d", false},
      {"postgresql://u:pw@/d?host=/nonexistent/tpccgen-s3cr3t", false},
  };
  for (const auto& test_case : cases) {
    try {
      PQfinish(pg_connect(test_case.target));
      ADD_FAILURE() << test_case.target << " connected";
    } catch (const load_error& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with("connect: ")) << message;
      EXPECT_EQ(message.find("s3cr3t") != std::string::npos, test_case.quoted_shown) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace tpccgen
