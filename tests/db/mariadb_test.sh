#!/usr/bin/env bash
# Loads a W = 2 run, whole and as two shards, into a throwaway MariaDB server with
# scripts/load-mysql, then checks the data and the keys with SQL (db_test_lib.sh). The server
# lives in a temporary directory and listens on a Unix socket there, with networking off.
#
# Usage: mariadb_test.sh TPCCGEN_BINARY SOURCE_DIR
# shellcheck source=tests/db/db_test_lib.sh
source "$(dirname "$0")/db_test_lib.sh"

for program in mariadbd mariadb-install-db mariadb mariadb-admin; do
  command -v "$program" >/dev/null || [[ -x /usr/sbin/$program ]] || {
    fail "$program not found: install Debian's mariadb-server and mariadb-client"
    exit 1
  }
done
mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)

server=
db_start() {
  server=$(server_dir mysql)
  as_owner "$server" mariadb-install-db --no-defaults --datadir="$server/data" \
    --auth-root-authentication-method=normal --skip-test-db >"$server/install.log" 2>&1 || {
    cat "$server/install.log" >&2
    fail "mariadb-install-db failed"
    exit 1
  }
  # Durability off: the server is thrown away.
  as_owner "$server" setsid "$mariadbd" --no-defaults --datadir="$server/data" \
    --socket="$server/socket" --skip-networking --pid-file="$server/pid" \
    --log-error="$server/error.log" --innodb-buffer-pool-size=256M \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --local-infile=1 \
    </dev/null >/dev/null 2>&1 &
  # The clients read the socket and the user from ~/.my.cnf, as a user's would.
  export HOME=$server/home
  mkdir -p "$HOME"
  printf '[client]\nsocket=%s\nuser=root\n' "$server/socket" >"$HOME/.my.cnf"
  unset MYSQL_HOST MYSQL_TCP_PORT MYSQL_UNIX_PORT MYSQL_PWD
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    mariadb-admin --silent ping >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$server/error.log" >&2
  fail "the MariaDB server did not start"
  exit 1
}

db_stop() {
  [[ -n $server ]] || return 0
  if [[ -f $server/pid ]]; then
    local pid
    pid=$(<"$server/pid")
    mariadb-admin shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    local waited
    for ((waited = 0; waited < 300; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$server"
  server=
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
# CHECKSUM TABLE sums a checksum of every row, whatever their order.
db_same_rows() {
  local a b
  a=$(client -e "CHECKSUM TABLE $1.$3 EXTENDED" | cut -f 2)
  b=$(client -e "CHECKSUM TABLE $2.$3 EXTENDED" | cut -f 2)
  if [[ -n $a && $a != NULL && $a == "$b" ]]; then echo 0; else echo some; fi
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

run_database_test
