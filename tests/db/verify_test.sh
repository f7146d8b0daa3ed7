#!/usr/bin/env bash
# The --verify cases of every database (db_test_lib.sh), run with that database's hooks: the
# database is the name of the state directory, build/tests/db/DATABASE.
#   verify         the direct load of W = 2 that the case direct made verifies table by table;
#                  another seed or W does not; each damage done with SQL (a value changed, a
#                  real rounded, a row deleted, a row added, the last rows deleted, a table
#                  dropped) is named by table and key
#   verify_loaded  the reference database, loaded by the load command, verifies, also by a
#                  reader that can only SELECT (a read-only file for SQLite)
#   verify_tpcc    the benchmark population verifies with its 12 consistency conditions; a
#                  broken condition is named, and a value made NULL, in the database of the
#                  case tpcc_direct
# The databases of direct and tpcc_direct are taken over once those cases have passed, so that
# they are not loaded again (tests/db/CMakeLists.txt: AFTER).
#
# Usage: verify_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
database=$(basename "$3")
# shellcheck source=tests/db/postgresql_test.sh
source "$(dirname "$0")/${database}_test.sh"

# verify NAME OPTION...: the verify of database NAME against the fixtures' run (W = 2, its
# seed and clock) with the options given; its stdout and stderr, its status as its own.
verify() {
  local name=$1
  shift
  "$tpccgen" -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target "$name")" --verify "$@" 2>&1
}

# expect_verify LABEL STATUS EXPECTED NAME OPTION...: the verify exits STATUS and prints
# EXPECTED.
expect_verify() {
  local label=$1 status=$2 expected=$3 output actual=0
  shift 3
  output=$(verify "$@") || actual=$?
  [[ $actual == "$status" ]] || fail "$label: exit $actual, expected $status: $output"
  [[ $output == "$expected" ]] || fail "$label: printed
$output
expected
$expected"
}

# A count as the verify prints it: 598,949.
grouped() { sed -E ':a;s/^([0-9]+)([0-9]{3})/\1,\2/;ta' <<<"$1"; }

# value NAME SQL: the first field of the first row.
value() { db_query "$1" "$2" | sed -n 1p | cut -f1; }

# as_generated NAME TABLE...: what the verify of those tables of NAME prints when they hold
# the run's rows.
as_generated() {
  local name=$1 table lines=
  shift
  for table in "$@"; do
    lines+="$table: $(grouped "$(value "$name" "SELECT count(*) FROM $table")") rows as generated"$'\n'
  done
  printf '%s' "${lines%$'\n'}"
}

# round_sql COLUMN DIGITS: the SQL that rounds a real column.
round_sql() {
  if [[ $database == postgresql ]]; then
    printf 'round((%s)::numeric, %s)::double precision' "$1" "$2"
  else
    printf 'round(%s, %s)' "$1" "$2"
  fi
}

case_verify() {
  local verified=direct
  expect_verify "the loaded database" 0 "$(as_generated "$verified" "${tables[@]}")" "$verified"
  local other
  other=$("$tpccgen" -w "$warehouses" -s 1 --now "$now" -o - -t warehouse | sed -n 2p | cut -d, -f2)
  expect_verify "another seed" 1 \
    "warehouse: row (w_id 1): w_name is $(value "$verified" "SELECT w_name FROM warehouse WHERE w_id = 1"), generated $other" \
    "$verified" -s 1 -t warehouse
  expect_verify "another W" 1 \
    "district: ends after 20 of 30 rows, the first missing (d_w_id 3, d_id 1)" "$verified" -w 3 -t district

  local before
  before=$(value "$verified" "SELECT s_quantity FROM stock WHERE s_w_id = 2 AND s_i_id = 54321")
  db_try_unchecked "$verified" "UPDATE stock SET s_quantity = s_quantity + 1 WHERE s_w_id = 2 AND s_i_id = 54321"
  expect_verify "a value changed" 1 \
    "stock: row (s_w_id 2, s_i_id 54321): s_quantity is $((before + 1)), generated $before" "$verified" -t stock

  # A customer whose balance has two decimals, which rounding to one changes.
  local c_id where
  c_id=$(value "$verified" "SELECT c_id FROM customer WHERE c_w_id = 1 AND c_d_id = 1 AND c_balance * 10 <> $(round_sql 'c_balance * 10' 0) ORDER BY c_id")
  where="c_w_id = 1 AND c_d_id = 1 AND c_id = $c_id"
  before=$(value "$verified" "SELECT c_balance FROM customer WHERE $where")
  db_try_unchecked "$verified" "UPDATE customer SET c_balance = $(round_sql c_balance 1) WHERE $where"
  expect_verify "a real rounded" 1 \
    "customer: row (c_w_id 1, c_d_id 1, c_id $c_id): c_balance is $(value "$verified" "SELECT c_balance FROM customer WHERE $where"), generated $before" \
    "$verified" -t customer

  db_try_unchecked "$verified" "DELETE FROM orders WHERE o_w_id = 1 AND o_d_id = 3 AND o_id = 17"
  expect_verify "a row deleted" 1 "orders: row (o_w_id 1, o_d_id 3, o_id 17) missing" "$verified" -t orders

  db_try_unchecked "$verified" "INSERT INTO history SELECT h_c_id, h_c_d_id, 9, h_d_id, h_w_id, h_date, h_amount, h_data FROM history WHERE h_c_w_id = 2 AND h_c_d_id = 1 AND h_c_id = 1"
  expect_verify "a row added" 1 \
    "history: 1 row more than generated (h_c_w_id 9, h_c_d_id 1, h_c_id 1)" "$verified" -t history

  local lines
  lines=$(value "$verified" "SELECT count(*) FROM order_line")
  db_try_unchecked "$verified" "DELETE FROM order_line WHERE ol_w_id = 2 AND ol_d_id = 10 AND ol_o_id > 2990"
  expect_verify "the last rows deleted" 1 \
    "order_line: ends after $(grouped "$(value "$verified" "SELECT count(*) FROM order_line")") of $(grouped "$lines") rows, the first missing (ol_w_id 2, ol_d_id 10, ol_o_id 2991, ol_number 1)" \
    "$verified" -t order_line

  db_try_unchecked "$verified" "DROP TABLE new_orders"
  expect_verify "a table dropped" 1 "new_orders: missing" "$verified" -t new_orders

  # The damaged tables are named, the others silent under -q; the status is the whole's.
  local output status=0
  output=$(verify "$verified" -q) || status=$?
  [[ $status == 1 && $output == *"stock: row (s_w_id 2, s_i_id 54321)"* && $output != *"item:"* ]] ||
    fail "a quiet verify of the damaged database: exit $status: $output"
}

# reader_target NAME: a --load value for NAME that can only read it (SQLite: the file made
# read-only).
reader_target() {
  case $database in
    postgresql)
      psql -X -q -v ON_ERROR_STOP=1 -d "$1" -c "CREATE ROLE verify_reader LOGIN" \
        -c "GRANT SELECT ON ALL TABLES IN SCHEMA public TO verify_reader" >&2
      printf 'dbname=%s user=verify_reader' "$1"
      ;;
    mariadb)
      client -e "CREATE USER verify_reader@localhost; GRANT SELECT ON $1.* TO verify_reader@localhost" >&2
      printf 'mysql://verify_reader@localhost/%s?socket=%s' "$1" "$sockets/socket"
      ;;
    sqlite)
      cp "$(database_file "$1")" "$work/read_only.db"
      chmod a-w "$work/read_only.db"
      printf 'sqlite:%s' "$work/read_only.db"
      ;;
  esac
}

case_verify_loaded() {
  expect_verify "the database the load command made" 0 "$(as_generated whole "${tables[@]}")" whole
  local target output status=0
  target=$(reader_target whole) || { fail "could not make a reader"; return; }
  output=$("$tpccgen" -w "$warehouses" -s "$seed" --now "$now" --load "$target" --verify \
    -t warehouse,item,district 2>&1) || status=$?
  [[ $status == 0 && $output == "$(as_generated whole warehouse item district)" ]] ||
    fail "a verify by a reader that can only SELECT: exit $status: $output"
}

case_verify_tpcc() {
  expect_verify "the benchmark population" 0 \
    "$(as_generated tpcc_whole "${tables[@]}")
consistency: the 12 conditions hold" tpcc_whole --rules tpcc
  local verified=tpcc_direct
  local carrier
  carrier=$(value "$verified" "SELECT o_carrier_id FROM orders WHERE o_w_id = 1 AND o_d_id = 1 AND o_id = 1")
  db_try_unchecked "$verified" "UPDATE warehouse SET w_ytd = w_ytd + 1 WHERE w_id = 2"
  db_try_unchecked "$verified" "UPDATE orders SET o_carrier_id = NULL WHERE o_w_id = 1 AND o_d_id = 1 AND o_id = 1"
  local output status=0
  output=$(verify "$verified" --rules tpcc) || status=$?
  [[ $status == 1 && $output == 'warehouse: row (w_id 2): w_ytd is 300001'*', generated 300000.00'$'\n'* &&
    $output == *$'\norders: row (o_w_id 1, o_d_id 1, o_id 1): o_carrier_id is NULL, generated '"$carrier"$'\n'* &&
    $output == *$'\ncondition 1: w_ytd <> sum(d_ytd): broken by 1 row, the first: w_id 2, '* ]] ||
    fail "a broken consistency condition: exit $status: $output"
}

run_database_test
