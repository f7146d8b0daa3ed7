#!/usr/bin/env bash
# The SQLite cases (db_test_lib.sh): loads of a W = 2 run into SQLite database files, by
# scripts/load-sqlite and by tpccgen --load, checked with SQL.
#
# Usage: sqlite_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/db_test_lib.sh
source "$(dirname "$0")/db_test_lib.sh"

command -v sqlite3 >/dev/null || { fail "sqlite3 not found: install Debian's sqlite3"; exit 1; }

# The cases' database files are in one directory, in place of a server.
databases=$state/databases
db_start() { mkdir -p "$databases"; }
db_connect() { :; }
db_stop() { :; }
database_file() { printf '%s/%s.db\n' "$databases" "$1"; }

# A database is its file, which the load creates.
db_create() { rm -f "$(database_file "$1")"; }
db_load() {
  local name=$1
  shift
  "$scripts_dir/load-sqlite" "${load_options[@]}" "$(database_file "$name")" "$@"
}
db_query() { sqlite3 -batch -bail -separator $'\t' "$(database_file "$1")" "$2"; }
db_try() { sqlite3 -batch -bail "$(database_file "$1")" "PRAGMA foreign_keys = ON;" "$2"; }
db_try_unchecked() { sqlite3 -batch -bail "$(database_file "$1")" "PRAGMA foreign_keys = OFF;" "$2"; }
db_is_empty() {
  local file
  file=$(database_file "$1")
  [[ ! -e $file ]] || [[ $(db_query "$1" "SELECT count(*) FROM sqlite_schema") == 0 ]]
}
db_same_rows() {
  sqlite3 -batch -bail "$(database_file "$1")" \
    "ATTACH '$(database_file "$2")' AS other;" \
    "SELECT (SELECT count(*) FROM (SELECT * FROM main.$3 EXCEPT SELECT * FROM other.$3))
          + (SELECT count(*) FROM (SELECT * FROM other.$3 EXCEPT SELECT * FROM main.$3));"
}
db_pk_failure() { printf 'UNIQUE constraint failed: %s\\.' "$1"; }
db_fk_failure() { echo 'FOREIGN KEY constraint failed'; }
db_load_failure() {
  case $1 in
    bad_value) echo 'INSERT failed: (datatype mismatch|cannot store TEXT value in INTEGER column item.i_im_id)' ;;
    swapped_header) echo 'item.csv: the header is not "i_id,i_im_id,i_name,i_price,i_data"' ;;
    extra_field) echo 'item.csv:3: 6 fields, expected 5' ;;
    short_row) echo 'item.csv:3: 4 fields, expected 5' ;;
    missing_parent) echo 'foreign key violation: district row 1 has no row in warehouse' ;;
    duplicate_rows) echo 'UNIQUE constraint failed: warehouse.w_id' ;;
  esac
}
db_target() { printf 'sqlite:%s' "$(database_file "$1")"; }
db_is_clean() {
  [[ ! -e $(database_file "$1") ]] && ! compgen -G "$databases/.$1.db.*" >/dev/null
}
db_loading() { compgen -G "$databases/.$1.db.*" >/dev/null; }

# A date is stored as text; it must also be a real date and time in the one format.
db_date_rule() { printf "%s AND datetime(%s) IS %s" "$(default_date_rule "$1")" "$1" "$1"; }

# No row breaks a foreign key, as the database stands after the load.
db_extra_checks() {
  local name=$1 violations
  violations=$(db_query "$name" "SELECT count(*) FROM pragma_foreign_key_check")
  [[ $violations == 0 ]] || fail "$name: $violations rows break a foreign key"
}

# Shard 2 alone has stock rows whose items are in shard 1: its keys step must fail, whether the
# load is whole (a new file, checked on several connections) or in steps (an existing file,
# checked inside the keys step's transaction), and leave the path as it was.
case_foreign_key_violation() {
  local violation='foreign keys: foreign key violation: stock row 1 has no row in item'
  db_create violated
  expect_load_failure "a whole load that breaks a foreign key" "$violation" \
    direct_load violated --shard 2/2
  db_is_clean violated || fail "a whole load that breaks a foreign key left a database"
  direct_load violated --load-step create,rows --shard 2/2 || fail "the rows of shard 2 failed"
  local before
  before=$(db_query violated "SELECT count(*) FROM sqlite_schema")
  expect_load_failure "a keys step that breaks a foreign key" "$violation" \
    direct_load violated --load-step keys
  [[ $(db_query violated "SELECT count(*) FROM sqlite_schema") == "$before" ]] ||
    fail "a keys step that breaks a foreign key left indexes behind"
}

run_database_test
