#!/usr/bin/env bash
# The MariaDB cases (db_test_lib.sh): loads of a W = 2 run into a throwaway MariaDB server, by
# scripts/load-mysql and by tpccgen --load, checked with SQL. The server listens on a Unix
# socket only, with networking off.
#
# Usage: mariadb_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/db_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_test_lib.sh"

for program in mariadbd mariadb-install-db mariadb mariadb-admin; do
  command -v "$program" >/dev/null || [[ -x /usr/sbin/$program ]] || {
    fail "$program not found: install Debian's mariadb-server and mariadb-client"
    exit 1
  }
done
mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)

# Durability off: the server is thrown away. The cases load side by side; with the default
# O_DIRECT writes and 96 MB log they waited on the disk, so the files are written through the
# page cache (flush method fsync) and the log holds 512 MB of changes before pages must be
# flushed. The buffer pool holds 1 GB, five of the cases' databases (about 200 MB each): with
# 256 MB, the MariaDB cases side by side took the server 410 s of processor time on two cores,
# against 362 s. Up to 500 connections, each case's load taking sessions per job. Each server
# has a temporary directory of its own, since a starting server removes the temporary tables it
# finds in its own.
start_server() {
  run_mariadbd "$server" "$sockets/socket" --innodb-buffer-pool-size=1G \
    --innodb-log-file-size=512M --max-connections=500
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    mariadb-admin --silent ping >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$server/error.log" >&2
  fail "the MariaDB server did not start"
  exit 1
}

# run_mariadbd DIR SOCKET OPTION...: starts a server in the background with its files in DIR
# (see install_server), its socket SOCKET, durability off as above, and the options.
run_mariadbd() {
  local dir=$1 socket=$2
  shift 2
  as_owner "$server" setsid "$mariadbd" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --socket="$socket" --skip-networking --pid-file="$dir/pid" --log-error="$dir/error.log" \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-flush-method=fsync \
    --local-infile=1 "$@" </dev/null >/dev/null 2>&1 &
}

# install_server DIR SOCKET: a new server's files in DIR/data (its temporary files in DIR/tmp),
# and the clients' option file naming SOCKET and the user root; the clients use it.
install_server() {
  local dir=$1
  as_owner "$server" mkdir -p "$dir/tmp"
  as_owner "$server" mariadb-install-db --no-defaults --datadir="$dir/data" \
    --tmpdir="$dir/tmp" --auth-root-authentication-method=normal --skip-test-db \
    >"$server/install.log" 2>&1 || {
    cat "$server/install.log" >&2
    fail "mariadb-install-db failed"
    exit 1
  }
  mkdir -p "$server/home"
  printf '[client]\nsocket=%s\nuser=root\n' "$2" >"$server/home/.my.cnf"
  db_connect
}

db_start() {
  make_server_dir mysql
  install_server "$server" "$sockets/socket"
  start_server
}

# The clients read the socket and the user from ~/.my.cnf, as a user's would.
db_connect() {
  export HOME=$server/home
  unset MYSQL_HOST MYSQL_TCP_PORT MYSQL_UNIX_PORT MYSQL_PWD
}

# The server's files are removed next, so it stops without writing its buffer pool's pages out
# (innodb_fast_shutdown 2).
db_stop() {
  if [[ -f $server/pid ]]; then
    local pid
    pid=$(<"$server/pid")
    client -e "SET GLOBAL innodb_fast_shutdown = 2" >/dev/null 2>&1 || true
    mariadb-admin shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    local waited
    for ((waited = 0; waited < 300; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
}

client() { mariadb --batch --skip-column-names "$@"; }
db_create() { client -e "CREATE DATABASE $1"; }
db_load() {
  local name=$1
  shift
  "$scripts_dir/load-mysql" -D "$name" "${load_options[@]}" "$@"
}
db_query() { client -D "$1" -e "$2"; }
db_try() { client -D "$1" -e "$2"; }
db_try_unchecked() { client -D "$1" -e "SET foreign_key_checks = 0; $2"; }
db_is_empty() {
  [[ $(db_query "$1" "SELECT count(*) FROM information_schema.tables
                      WHERE table_schema = DATABASE()") == 0 ]]
}
# CHECKSUM TABLE sums a checksum of every row, whatever their order (NULL: no such table).
db_table_digest() { client -e "CHECKSUM TABLE $1.$2 EXTENDED" | cut -f 2 | sed 's/^NULL$//'; }
db_defers_foreign_keys() { false; }
db_foreign_keys() {
  client -e "SELECT count(*) FROM information_schema.table_constraints
             WHERE constraint_type = 'FOREIGN KEY' AND table_schema = '$1'"
}
# The last name as a driver's parameter (a stored procedure's, or a session's on the server's
# defaults) has the database's character set and collation. The plan uses the index by its
# columns up to COLUMN when it compares as many constants as the WHERE clause names.
db_index_used() {
  local plan parameter
  parameter=$(client -e "SELECT CONCAT('CONVERT(''BARBARBAR'' USING ', default_character_set_name,
                                       ') COLLATE ', default_collation_name)
                         FROM information_schema.schemata WHERE schema_name = '$1'") || return 1
  plan=$(client -D "$1" -e "SET @last = $parameter; EXPLAIN ${2//:last/@last}") || return 1
  # The columns: id, select_type, table, type, possible_keys, key, key_len, ref, rows, Extra.
  [[ $(cut -f 6 <<<"$plan") == "$3" && $(cut -f 8 <<<"$plan") == const,const,const ]]
}
db_pk_failure() { echo "Duplicate entry '[^']*' for key 'PRIMARY'"; }
db_fk_failure() { printf 'a foreign key constraint fails .*CONSTRAINT `%s`' "$1"; }
db_load_failure() {
  case $1 in
    bad_value) echo "Warning.*Data truncated for column 'i_im_id' at row 1" ;;
    swapped_header) echo 'item.csv: the header is not "i_id,i_im_id,i_name,i_price,i_data"' ;;
    extra_field) echo 'Warning.*Row 2 was truncated; it contained more data than there were input columns' ;;
    short_row) echo "Warning.*Row 2 doesn't contain data for all columns" ;;
    missing_parent) echo 'CONSTRAINT `district_warehouse_fkey_holds` failed' ;;
    duplicate_rows) echo "Warning.*Duplicate entry '1' for key 'PRIMARY'" ;;
  esac
}

db_target() { printf 'mysql://root@localhost/%s?socket=%s' "$1" "$sockets/socket"; }
db_record_ranges() { client -e "SELECT count(*) FROM $1_tpccgen_staging.tpccgen_load_ranges"; }
db_is_clean() {
  [[ $(client -e "SELECT count(*) FROM information_schema.tables
                  WHERE table_schema IN ('$1', '$1_tpccgen_staging')") == 0 &&
     $(client -e "SELECT count(*) FROM information_schema.schemata
                  WHERE schema_name = '$1_tpccgen_staging'") == 0 ]]
}
db_loading() {
  [[ $(client -e "SELECT count(*) FROM information_schema.processlist
                  WHERE db = '$1_tpccgen_staging' AND info LIKE 'LOAD DATA%'" 2>/dev/null) != 0 ]]
}
db_refused_target() { printf 'mysql://root@localhost/mysql?socket=%s' "$work/no-server-here"; }
db_kill_server() {
  kill -KILL "$(<"$server/pid")"
  local waited
  for ((waited = 0; waited < 300; waited++)); do
    kill -0 "$(<"$server/pid")" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$server/pid"
}
db_restart_server() { start_server; }

# A password is taken from the target or from MYSQL_PWD, and never shown: not in a message,
# not in the progress bar, not on stdout.
case_passwords() {
  local secret=right-horse-battery output
  client -e "CREATE USER loader@localhost IDENTIFIED BY '$secret'; CREATE DATABASE owned;
             GRANT ALL ON owned.* TO loader@localhost;
             GRANT ALL ON owned_tpccgen_staging.* TO loader@localhost;
             GRANT ALL ON owned_tpccgen_old.* TO loader@localhost" ||
    { fail "could not make the user loader"; return; }
  local at="localhost/owned?socket=$sockets/socket"
  expect_load_failure "a wrong password" "connect: Access denied for user 'loader'" \
    "$tpccgen" -q -w 1 --load "mysql://loader:wrong-$secret@$at"
  output=$("$tpccgen" -q -w 1 --load "mysql://loader:wrong-$secret@$at" 2>&1) || true
  [[ $output != *"$secret"* ]] || fail "the wrong password was shown: $output"
  output=$("$tpccgen" -w 1 --progress -v --load "mysql://loader:$secret@$at" 2>&1) ||
    fail "the load with a password in the URL failed: $output"
  [[ $output != *"$secret"* ]] || fail "the password was shown: $output"
  [[ $(db_query owned "SELECT count(*) FROM warehouse") == 1 ]] ||
    fail "the load with a password in the URL did not load"
  MYSQL_PWD=$secret "$tpccgen" -q -w 1 --replace --load "mysql://loader@$at" ||
    fail "the load with the password from MYSQL_PWD failed"
}

# Timeouts that suit a server's interactive clients (an idle session, a statement, a lock wait)
# must not end a load, whose sessions wait by design: the small tables' sessions stay open,
# idle, until every table is in. The timeouts are the server's own, so the server is the
# case's own.
case_timeouts() {
  local output status=0
  own_server
  db_create timeouts
  client -e "SET GLOBAL wait_timeout = 1, GLOBAL max_statement_time = 0.05,
             GLOBAL lock_wait_timeout = 1, GLOBAL innodb_lock_wait_timeout = 1"
  output=$(direct_load timeouts 2>&1) || status=$?
  client -e "SET GLOBAL wait_timeout = DEFAULT, GLOBAL max_statement_time = DEFAULT,
             GLOBAL lock_wait_timeout = DEFAULT, GLOBAL innodb_lock_wait_timeout = DEFAULT"
  ((status == 0)) || fail "a load under the server's short timeouts failed: $output"
  check_row_counts timeouts
  db_extra_checks timeouts
}

# keys_fail_then_run NAME BREAK PATTERN MEND: NAME's rows loaded, BREAK (SQL on its staging
# tables) makes the keys step fail with a message matching PATTERN; after MEND, it runs.
keys_fail_then_run() {
  local name=$1
  db_create "$name"
  direct_load "$name" --load-step create,rows >/dev/null || fail "the rows of $name did not load"
  client -D "${name}_tpccgen_staging" -e "$2" || fail "$name: could not break a key"
  expect_load_failure "$name: a keys step over a broken key" "$3" direct_load "$name" --load-step keys
  client -D "${name}_tpccgen_staging" -e "$4"
  direct_load "$name" --load-step keys >/dev/null || fail "$name: the keys step did not run again"
}

# A row without a parent, put into the staging tables between the rows and the keys steps,
# fails the keys step, wherever it falls among the ranges the checks are split into; once it
# is gone, the keys step runs again.
case_broken_key() {
  keys_fail_then_run orphan "$(row_order_line 1 1 1 16 100001 1)" \
    'order_line_(item|stock)_fkey check: CONSTRAINT `order_line_(item|stock)_fkey_holds` failed' \
    "DELETE FROM order_line WHERE ol_i_id = 100001"
  same_rows_as_whole orphan
}

# A parent with a gap: a stock row no order line needs taken out of the staging tables, so that
# stock no longer holds every key between its least and greatest; an order line that names the
# missing row, its values inside stock's ranges, fails the keys step all the same, and once it
# is gone the keys step runs.
case_parent_with_a_gap() {
  keys_fail_then_run gap "DELETE FROM order_line WHERE ol_i_id = 7 AND ol_supply_w_id = 2;
                          DELETE FROM stock WHERE s_i_id = 7 AND s_w_id = 2;
                          $(row_order_line 1 1 1 16 7 2)" \
    'order_line_stock_fkey check: CONSTRAINT `order_line_stock_fkey_holds` failed' \
    "DELETE FROM order_line WHERE ol_number = 16"
}

# Two loads into one database at once: the second is refused while the first runs, and the
# first loads as if it were alone; a rows step is refused while a run that creates the tables
# holds them.
case_concurrent_loads() {
  local status=0
  db_create busy
  start_load busy "$work/first.out" -j 2
  expect_load_failure "a second load at once" 'busy: another load into this database is running' \
    direct_load busy
  expect_load_failure "a rows step during a load" \
    'busy: a load into this database is creating its tables' direct_load busy --load-step rows
  wait "$loading_pid" || status=$?
  ((status == 0)) || fail "the first of two loads at once failed: $(<"$work/first.out")"
  same_rows_as_whole busy
}

# The database name leaves room for the staging database's suffix; the sessions fit the
# server's free connections, two kept free. The limit is the server's own, so the server is the
# case's own.
case_server_limits() {
  local longest=d23456789012345678901234567890123456789012345678
  own_server
  db_create "$longest"
  direct_load "$longest" --load-step create ||
    fail "the create step into a database of 48 characters failed"
  client -e "DROP DATABASE ${longest}_tpccgen_staging; DROP DATABASE $longest"
  expect_load_failure "a database name of 49 characters" \
    "connect: the database name must have no '/' and at most 48 characters" \
    "$tpccgen" -q -w 1 --load "$(db_target "${longest}9")"

  # With 14 connections, one in use: 11 free beside the 2 kept, enough for fewer sessions than
  # the 15 jobs ask for; with 11, too few for a session per table, which then share them; with
  # 10 and 7 held by other clients, too few for one beside the load's own, none coming free
  # within the reconnect wait.
  db_create limited
  client -e "SET GLOBAL max_connections = 10"
  local holders=() tries
  for tries in 1 2 3 4 5 6 7; do
    client -e "SELECT SLEEP(60)" >/dev/null 2>&1 &
    holders+=($!)
  done
  for ((tries = 0; tries < 300; tries++)); do
    [[ $(client -e "SELECT count(*) FROM information_schema.processlist WHERE info LIKE 'SELECT SLEEP%'") != 7 ]] ||
      break
    sleep 0.05
  done
  expect_load_failure "too few free connections" \
    'connect: the load needs 2 connections, .* but has only this one: the server has 2 free .*, 2 of them kept for others \(none came free within 1 s\)' \
    "$tpccgen" -q -w 1 -j 15 --reconnect-wait 1 --load "$(db_target limited)"
  kill "${holders[@]}" 2>/dev/null || true
  wait "${holders[@]}" 2>/dev/null || true
  client -e "SELECT GROUP_CONCAT(CONCAT('KILL ', id, ';') SEPARATOR ' ') FROM information_schema.processlist
             WHERE info LIKE 'SELECT SLEEP%'" | grep KILL | client || true
  db_is_clean limited || fail "the load with too few connections left something behind"
  client -e "SET GLOBAL max_connections = 11"
  "$tpccgen" -q -w 1 -j 15 --load "$(db_target limited)" ||
    fail "the load with 10 connections free failed"
  client -e "SET GLOBAL max_connections = 14"
  "$tpccgen" -q -w 1 -j 15 --replace --load "$(db_target limited)" ||
    fail "the load with 12 connections free failed"
}

# Each table, read back in key order, is byte for byte the whole run's file without its header:
# every value kept exactly.
db_extra_checks() {
  local name=$1 table
  for table in "${tables[@]}"; do
    client --quick -D "$name" -e "SELECT * FROM $table ORDER BY ${primary_key[$table]}" |
      tr '\t' , | sed 's/,NULL,/,,/g; s/,NULL$/,/' | cmp -s - <(tail -n +2 "$whole_dir/$table.csv") ||
      fail "$name: $table read back differs from $table.csv"
  done
}

# A benchmark driver's transactions on a direct load (run_driver).
case_driver() { run_driver MariaDB; }

# Sourced by another test for its server hooks, it runs nothing itself.
[[ ${BASH_SOURCE[0]} != "$0" ]] || run_database_test
