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
# The digest of the rows in key order, their values' types included (the shell's sha3_query).
db_table_digest() {
  db_query "$1" "SELECT hex(sha3_query('SELECT * FROM $2 ORDER BY ${primary_key[$2]}'))"
}
db_defers_foreign_keys() { true; }
db_foreign_keys() {
  db_query "$1" "SELECT count(*) FROM sqlite_schema AS m, pragma_foreign_key_list(m.name)
                 WHERE m.type = 'table'"
}
db_index_used() {
  local plan last="'BARBARBAR'"
  plan=$(db_query "$1" "EXPLAIN QUERY PLAN ${2//:last/$last}") || return 1
  grep -Eq "USING (COVERING )?INDEX $3 \(.*$4=\?\)" <<<"$plan"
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
# The staging file a load of database NAME builds beside it: ".tpccgen-staging-" and the FNV-1a
# hash of the file name, in hex.
staging_file() {
  local name hash=-3750763034362895579 i byte
  name=$(basename "$(database_file "$1")")
  for ((i = 0; i < ${#name}; i++)); do
    LC_ALL=C printf -v byte '%d' "'${name:i:1}"
    hash=$(((hash ^ byte) * 1099511628211))
  done
  printf '%s/.tpccgen-staging-%016x.db\n' "$databases" "$hash"
}
db_is_clean() {
  [[ ! -e $(database_file "$1") && ! -e $(staging_file "$1") ]]
}
db_loading() { [[ -s $(staging_file "$1") ]]; }
db_record_ranges() { sqlite3 "$(staging_file "$1")" "SELECT count(*) FROM tpccgen_load_ranges"; }

# A date is stored as text; it must also be a real date and time in the one format.
db_date_rule() { printf "%s AND datetime(%s) IS %s" "$(default_date_rule "$1")" "$1" "$1"; }

# No row breaks a foreign key, as the database stands after the load.
db_extra_checks() {
  local name=$1 violations
  violations=$(db_query "$name" "SELECT count(*) FROM pragma_foreign_key_check")
  [[ $violations == 0 ]] || fail "$name: $violations rows break a foreign key"
}

# Shard 2 alone has stock rows whose items are in shard 1: a whole load of it is refused by its
# keys step for the missing rows and leaves nothing. A stock row whose item is not there, put
# into the staging file between the rows and the keys steps, fails the keys step (checked on
# several connections) and leaves the path as it was; once the row is mended, the keys step
# runs again.
case_foreign_key_violation() {
  db_create shard_alone
  expect_load_failure "a whole load of shard 2 alone" \
    "keys: the rows of warehouse 1 are missing, and the item table's rows are missing" \
    direct_load shard_alone --shard 2/2
  db_is_clean shard_alone || fail "a whole load of shard 2 alone left a file"
  local violation='foreign keys: foreign key violation: stock row 1 has no row in item'
  db_create violated
  direct_load violated --load-step create,rows || fail "the rows of violated failed"
  sqlite3 "$(staging_file violated)" "UPDATE stock SET s_i_id = 100001 WHERE rowid = 1"
  expect_load_failure "a keys step that breaks a foreign key" "$violation" \
    direct_load violated --load-step keys
  [[ ! -e $(database_file violated) ]] || fail "a keys step that breaks a foreign key put the file in place"
  sqlite3 "$(staging_file violated)" "UPDATE stock SET s_i_id = 1 WHERE rowid = 1"
  direct_load violated --load-step keys || fail "the keys step did not run again"
  same_rows_as_whole violated
}

# wait_for_lock PATTERN PID: waits until /proc/locks has a line that PATTERN (an extended
# regular expression) matches, or the process PID has ended, for a minute at most.
wait_for_lock() {
  local tries
  for ((tries = 0; tries < 3000; tries++)); do
    grep -Eq "$1" /proc/locks && return
    kill -0 "$2" 2>/dev/null || return
    sleep 0.02
  done
}

# The staging file: a load killed outright leaves one, which the next load of that target
# takes over, waiting for a reader that has it open for a moment, while a running load's is
# refused to another; a file name of the longest a file system allows but for a few bytes loads
# as any.
case_staging_file() {
  local result
  db_create killed
  result=$(interrupt_load killed KILL)
  [[ ${result%%$'\n'*} == 137 ]] || fail "SIGKILL: tpccgen ended with $result"
  [[ -e $(staging_file killed) && ! -e $(database_file killed) ]] ||
    fail "a killed load left no staging file, or a database in place"
  # A reader in a read transaction for a second, as a probe of the file that a busy machine
  # pauses: the load's first commit waits for it. The load starts once the reader holds its
  # lock (a POSIX read lock on the file, in /proc/locks).
  local inode
  inode=$(stat -c %i "$(staging_file killed)")
  sqlite3 "$(staging_file killed)" "BEGIN" "SELECT count(*) FROM sqlite_schema" ".shell sleep 1" \
    "COMMIT" >/dev/null &
  local reader=$!
  wait_for_lock "POSIX +ADVISORY +READ .*:$inode " "$reader"
  set -m
  direct_load killed -j 2 &
  local pid=$!
  set +m
  # The killed load's staging file is there already, so wait for the new load's lock on it (read
  # from /proc/locks: taking the lock to probe it could make the load itself fail).
  wait_for_lock "FLOCK .*:$inode " "$pid"
  expect_load_failure "a second load while one runs" \
    ".*killed.db: another load into it is running \(it holds .*\.tpccgen-staging-[0-9a-f]{16}\.db\)" \
    direct_load killed
  wait "$pid" || fail "the load after a killed one failed"
  wait "$reader" || fail "the reader of the killed load's staging file failed"
  [[ ! -e $(staging_file killed) && ! -e $(staging_file killed)-journal ]] ||
    fail "the loads left their staging files: $(ls -A "$databases")"
  same_rows_as_whole killed

  local long
  long=$(printf 'l%.0s' {1..245})
  db_create "$long"
  direct_load "$long" || fail "the load into a file name of 248 bytes failed"
  [[ $(db_query "$long" "SELECT count(*) FROM warehouse") == "$warehouses" ]] ||
    fail "the load into a file name of 248 bytes loaded nothing"
}

# A disk that fills mid-load, again and again: the tables' sinks share the writer's
# transaction, which SQLite rolls back at once on a full disk, so the sinks of the other tables
# must stop too rather than go on outside it. Each run (the next one starting anew) keeps its
# staging file for --resume and says so; once the disk has room, --resume ends with the seed's
# rows.
case_full_disk() {
  local disk=$work/disk run status output
  mkdir -p "$disk"
  mount -t tmpfs -o size=40m tmpfs "$disk" 2>/dev/null || { echo "SKIP: may not mount a tmpfs"; return 0; }
  local target=sqlite:$disk/full.db
  for run in {1..8}; do
    status=0
    output=$("$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$target" -j 4 \
      --load-range 1 2>&1) || status=$?
    [[ $status == 1 && $output == *'the staging area is kept'* ]] ||
      fail "run $run on a full disk ended with $status, not keeping the staging area: $output"
  done
  mount -o remount,size=1g "$disk"
  "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$target" --resume ||
    fail "the load resumed once the disk had room failed"
  "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$target" --verify ||
    fail "the load resumed after a full disk does not hold the seed's rows"
  umount "$disk"
}

# A benchmark driver's transactions on a direct load (run_driver).
case_driver() { run_driver SQLite; }

# Sourced by another test for its hooks, it runs nothing itself.
[[ ${BASH_SOURCE[0]} != "$0" ]] || run_database_test
