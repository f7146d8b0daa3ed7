# Shared by the database tests (sourced). Each scenario is a ctest case of its own,
# db.DATABASE.CASE (tests/db/CMakeLists.txt), which runs `DATABASE_test.sh TPCCGEN_BINARY
# SOURCE_DIR STATE_DIR CASE`: that script sources this file, defines the database's hooks below and
# calls run_database_test, which runs the function case_CASE.
#
# The cases of a database share, in STATE_DIR (build/tests/db/DATABASE), what three fixture cases
# make once:
#   start  generates the data (data/: a W = 2 run whole and as two shards, also with --rules
#          tpcc) and starts the throwaway server (server/, as root a link to a directory
#          under TMPDIR, see make_server_dir; its socket is in a short directory under TMPDIR,
#          as a socket's path has at most 107 bytes)
#   load   loads the reference databases whole and tpcc_whole with the load command
#   stop   stops the server and removes STATE_DIR
# A case works in a directory of its own ($work), makes databases of its own names, so that the
# cases run side by side, and only reads whole and tpcc_whole. A case that must change the server
# itself (kill it, set a global limit or timeout) starts one of its own with own_server first.
#
# Adding a case: a function case_NAME (here for every database, or in DATABASE_test.sh for one)
# that calls fail for every fault it finds, and its line db_case(DATABASE NAME) in
# tests/db/CMakeLists.txt.
#
# Hooks a test defines:
#   db_start                 start a throwaway server with its files in $server (a new
#                            directory: make it with make_server_dir), then db_connect (SQLite:
#                            make the directory of the database files)
#   db_connect               set the clients' environment for the running server in $server
#   db_stop                  stop the server in $server, if it runs; its files are removed
#                            next, so it need not write anything out
#   db_create NAME           make an empty database NAME
#   db_load NAME DIR...      run the project's load command for NAME, with the options in
#                            load_options before the directories; its status and output are
#                            the command's own
#   db_query NAME SQL        print the result rows, fields separated by tabs
#   db_try NAME SQL          run SQL with foreign keys enforced; print the database's output
#                            and return its status
#   db_try_unchecked NAME SQL  the same with foreign keys not enforced
#   db_is_empty NAME         succeed when none of the nine tables exists in NAME
#   db_table_digest NAME TABLE  print a digest of TABLE's rows in NAME, the same for the same
#                            rows and values; nothing, or fail, when there is no such table
#                            (db_same_rows A B TABLE compares two databases' tables with it)
#   db_pk_failure TABLE      an extended regex for the database's message on a duplicate key
#   db_fk_failure NAME       the same for a row that breaks foreign key NAME
#   db_load_failure CASE     the same for the failed load CASE (see make_failure_case)
#   db_date_rule COLUMN      the condition a date column must meet (defaults to the range)
# and may define db_extra_checks NAME (more checks of a loaded database of the files in
# whole_dir).
#
# For the direct load (--load) a test defines as well:
#   db_target NAME           the --load value for database NAME
#   db_is_clean NAME         succeed when nothing of a load is left in NAME (no table, no
#                            staging schema or temporary file)
#   db_loading NAME          succeed once a load into NAME is under way
# and, for a server, db_refused_target (a --load value whose server refuses the connection),
# db_kill_server and db_restart_server (an immediate stop, as a crash).
set -euo pipefail

tpccgen=$1
source_dir=$2
state=$3
case_name=$4
# shellcheck source=tests/db/driver_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/driver_checks.sh"
scripts_dir=$source_dir/scripts

# Dates are drawn in local time; in UTC every day has 24 hours, so the year after --now is
# exactly [now, now + 365 days] whatever the machine's time zone.
export TZ=UTC
readonly warehouses=2
readonly seed=4242
readonly now='2024-03-01 12:00:00'
readonly year_after='2025-03-01 12:00:00'

# The generated files, shared by the cases; the case's own directory.
readonly data=$state/data
work=$state/cases/$case_name
failures=0
# The server the case talks to, and the short directory of its socket.
server=$state/server
sockets=
owns_server=0
# The files of the run whose databases are being checked, and the load command's options.
whole_dir=$data/whole
load_options=()

cleanup() {
  local status=$?
  if ((owns_server)); then stop_server "$server" || true; fi
  rm -rf "$work"
  exit "$status"
}
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Progress, with the seconds since the case started.
note() {
  printf '[%4ds] %s\n' "$SECONDS" "$*"
}

# The program runs as the unprivileged owner of a directory when the test runs as root (the
# servers refuse to run as root): as_owner DIR COMMAND...
as_owner() {
  local dir=$1
  shift
  if ((EUID == 0)); then
    (cd "$dir" && runuser -u "$(stat -c %U "$dir")" -- "$@")
  else
    "$@"
  fi
}

# make_server_dir USER...: makes the directory $server for a server's files and the short
# directory $sockets for its socket, both owned by the first of the given users that exists
# when the test runs as root. As root, the server's user may not be able to reach the build
# directory (a checkout under a directory of mode 0700), so the files go in a directory under
# TMPDIR and $server becomes a link to it; use_server follows the link.
make_server_dir() {
  local user owner=
  sockets=$(mktemp -d "${TMPDIR:-/tmp}/tpccgen-db-socket.XXXXXX")
  if ((EUID == 0)); then
    for user in "$@" nobody; do
      if id -u "$user" >/dev/null 2>&1; then
        owner=$user
        break
      fi
    done
  fi
  if [[ -n $owner ]]; then
    local files
    files=$(mktemp -d "${TMPDIR:-/tmp}/tpccgen-db-server.XXXXXX")
    chmod 755 "$files"
    mkdir -p "$(dirname "$server")"
    ln -sT "$files" "$server"
    server=$files
    chown "$owner" "$server" "$sockets"
  else
    mkdir -p "$server"
  fi
  printf '%s\n' "$sockets" >"$server/sockets"
}

# use_server DIR: the server whose files are in DIR (or where the link DIR leads) is the one
# the clients talk to.
use_server() {
  server=$(readlink -m "$1")
  sockets=
  if [[ -f $server/sockets ]]; then sockets=$(<"$server/sockets"); fi
  db_connect
}

# stop_server DIR: stops the server of DIR and removes its files, and the link DIR if it is one.
stop_server() {
  use_server "$1"
  db_stop
  rm -rf "$server"
  if [[ -L $1 ]]; then rm -f "$1"; fi
  if [[ -n $sockets ]]; then rm -rf "$sockets"; fi
}

# A server of the case's own, in its directory, stopped when the case ends.
own_server() {
  server=$work/server
  owns_server=1
  db_start
}

# --- The data ----------------------------------------------------------------------------

readonly tables=(warehouse item stock district customer history orders new_orders order_line)

# Primary key columns, in the order the files are written.
declare -A primary_key=(
  [warehouse]='w_id'
  [district]='d_w_id, d_id'
  [item]='i_id'
  [stock]='s_w_id, s_i_id'
  [customer]='c_w_id, c_d_id, c_id'
  [history]='h_c_w_id, h_c_d_id, h_c_id'
  [orders]='o_w_id, o_d_id, o_id'
  [new_orders]='no_w_id, no_d_id, no_o_id'
  [order_line]='ol_w_id, ol_d_id, ol_o_id, ol_number'
)

# generate_data [PREFIX [OPTION...]]: the whole run into $data/PREFIXwhole, its two shards into
# PREFIXshard1 and PREFIXshard2, all with the options given, the three side by side; fails when
# any fails. The shards are compressed, the first with zstd and the second with gzip, so that
# every load of them reads both kinds.
generate_data() {
  local prefix=${1-} out pids=() pid status=0
  shift || true
  for out in whole shard1 shard2; do mkdir -p "$data/$prefix$out"; done
  "$tpccgen" -q -o "$data/${prefix}whole" -w "$warehouses" -s "$seed" --now "$now" "$@" &
  pids+=($!)
  "$tpccgen" -q -o "$data/${prefix}shard1" -w "$warehouses" -s "$seed" --now "$now" --shard 1/2 \
    --compress zstd "$@" &
  pids+=($!)
  "$tpccgen" -q -o "$data/${prefix}shard2" -w "$warehouses" -s "$seed" --now "$now" --shard 2/2 \
    --compress gzip "$@" &
  pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return "$status"
}

data_rows() {
  local lines
  lines=$(wc -l <"$1")
  printf '%d\n' $((lines - 1))
}

# --- Value rules -------------------------------------------------------------------------
# One line per column: table, column, rule. Rules: int A B and real A B (closed ranges: a real
# just below B is written as B once rounded to 6 significant digits), len N (exactly N
# characters), date (within the year after --now), same COLUMN, one_of LIST.
readonly value_rules="
warehouse w_id int 1 $warehouses
warehouse w_name len 10
warehouse w_street_1 len 15
warehouse w_street_2 len 15
warehouse w_city len 10
warehouse w_state len 2
warehouse w_zip len 8
warehouse w_tax real 0 1
warehouse w_ytd real 1000 5000
district d_id int 1 10
district d_w_id int 1 $warehouses
district d_name len 10
district d_street_1 len 15
district d_street_2 len 15
district d_city len 10
district d_state len 2
district d_zip len 8
district d_tax real 0 1
district d_ytd real 10000 30000
district d_next_o_id int 1 3001
item i_id int 1 100000
item i_im_id int 1 5000
item i_name len 20
item i_price real 10 1000
item i_data len 30
stock s_i_id int 1 100000
stock s_w_id int 1 $warehouses
stock s_quantity int 10 100
stock s_dist_01 len 24
stock s_dist_02 len 24
stock s_dist_03 len 24
stock s_dist_04 len 24
stock s_dist_05 len 24
stock s_dist_06 len 24
stock s_dist_07 len 24
stock s_dist_08 len 24
stock s_dist_09 len 24
stock s_dist_10 len 24
stock s_ytd real 0 5000
stock s_order_cnt int 0 100
stock s_remote_cnt int 0 100
stock s_data len 50
customer c_id int 1 3000
customer c_d_id int 1 10
customer c_w_id int 1 $warehouses
customer c_first len 10
customer c_middle len 2
customer c_last len 10
customer c_street_1 len 20
customer c_street_2 len 20
customer c_city len 10
customer c_state len 2
customer c_zip len 8
customer c_phone len 16
customer c_since date
customer c_credit one_of 'GC','BC'
customer c_credit_lim real 1000 50000
customer c_discount real 0 10
customer c_balance real 0 5000
customer c_ytd_payment real 0 5000
customer c_payment_cnt int 0 10
customer c_delivery_cnt int 0 10
customer c_data len 50
history h_c_id int 1 3000
history h_c_d_id int 1 10
history h_c_w_id int 1 $warehouses
history h_d_id same h_c_d_id
history h_w_id same h_c_w_id
history h_date date
history h_amount real 0 5000
history h_data len 50
orders o_id int 1 3000
orders o_d_id int 1 10
orders o_w_id int 1 $warehouses
orders o_c_id int 1 3000
orders o_entry_d date
orders o_carrier_id int 1 10
orders o_ol_cnt int 5 15
orders o_all_local int 1 1
new_orders no_o_id int 2101 3000
new_orders no_d_id int 1 10
new_orders no_w_id int 1 $warehouses
order_line ol_o_id int 1 3000
order_line ol_d_id int 1 10
order_line ol_w_id int 1 $warehouses
order_line ol_number int 1 15
order_line ol_i_id int 1 100000
order_line ol_supply_w_id same ol_w_id
order_line ol_delivery_d date
order_line ol_quantity int 1 10
order_line ol_amount real 0 100
order_line ol_dist_info len 24
"

default_date_rule() {
  printf "%s BETWEEN '%s' AND '%s'" "$1" "$now" "$year_after"
}

rule_condition() {
  local column=$1 rule=$2 a=${3-} b=${4-}
  case $rule in
    int | real) printf '%s BETWEEN %s AND %s' "$column" "$a" "$b" ;;
    len) printf 'length(%s) = %s' "$column" "$a" ;;
    date) if declare -F db_date_rule >/dev/null; then db_date_rule "$column"; else default_date_rule "$column"; fi ;;
    same) printf '%s = %s' "$column" "$a" ;;
    one_of) printf '%s IN (%s)' "$column" "$a" ;;
    *) printf 'unknown rule %s' "$rule" >&2; return 1 ;;
  esac
}

# Every column of every table has a rule, and no rule names a column that is not there.
check_rules_cover_columns() {
  local table header ruled
  for table in "${tables[@]}"; do
    header=$(head -n 1 "$data/whole/$table.csv")
    ruled=$(awk -v t="$table" '$1 == t { printf "%s%s", sep, $2; sep = "," }' <<<"$value_rules")
    [[ $header == "$ruled" ]] || fail "$table: the value rules cover '$ruled', the file has '$header'"
  done
}

# One scan per table counts the rows that break each of its rules.
check_value_rules() {
  local name=$1 table conditions labels line column rule a b i
  for table in "${tables[@]}"; do
    conditions=()
    labels=()
    while read -r line; do
      read -r _ column rule a b <<<"$line"
      conditions+=("SUM(CASE WHEN $(rule_condition "$column" "$rule" "$a" "$b") THEN 0 ELSE 1 END)")
      labels+=("$column $rule $a $b")
    done < <(awk -v t="$table" '$1 == t' <<<"$value_rules")
    local sql counts=()
    sql="SELECT $(IFS=,; printf '%s' "${conditions[*]}") FROM $table"
    IFS=$'\t' read -r -a counts < <(db_query "$name" "$sql")
    for i in "${!labels[@]}"; do
      [[ ${counts[i]-} == 0 ]] ||
        fail "$name: $table.${labels[i]}: ${counts[i]:-no} rows break the rule"
    done
  done
}

check_row_counts() {
  local name=$1 table actual
  declare -A expected=(
    [warehouse]=$warehouses
    [district]=$((10 * warehouses))
    [item]=100000
    [stock]=$((100000 * warehouses))
    [customer]=$((30000 * warehouses))
    [history]=$((30000 * warehouses))
    [orders]=$((30000 * warehouses))
    [new_orders]=$((9000 * warehouses))
    [order_line]=$(data_rows "$whole_dir/order_line.csv")
  )
  local lines=${expected[order_line]}
  ((lines >= 150000 * warehouses && lines <= 450000 * warehouses)) ||
    fail "order_line.csv has $lines rows, outside 5 to 15 lines for each of the orders"
  for table in "${tables[@]}"; do
    actual=$(db_query "$name" "SELECT count(*) FROM $table")
    [[ $actual == "${expected[$table]}" ]] ||
      fail "$name: $table has $actual rows, expected ${expected[$table]}"
  done
  # Every order has 5 to 15 lines numbered 1 to n (the key makes the numbers distinct).
  actual=$(db_query "$name" "SELECT count(*) FROM (
      SELECT 1 FROM order_line GROUP BY ol_w_id, ol_d_id, ol_o_id
      HAVING count(*) BETWEEN 5 AND 15 AND min(ol_number) = 1 AND max(ol_number) = count(*)
    ) AS well_formed")
  [[ $actual == "$((30000 * warehouses))" ]] ||
    fail "$name: $actual orders have 5 to 15 lines numbered from 1, expected $((30000 * warehouses))"
}

# --- Constraints -------------------------------------------------------------------------
# Rows made of arbitrary values that fit the columns; only their keys matter.
readonly a_date="'2024-06-01 00:00:00'"
row_warehouse() { printf "INSERT INTO warehouse VALUES (%s, 'x', 'x', 'x', 'x', 'x', 'x', 0.1, 2000)" "$1"; }
row_district() { printf "INSERT INTO district VALUES (%s, %s, 'x', 'x', 'x', 'x', 'x', 'x', 0.1, 20000, 1)" "$1" "$2"; }
row_item() { printf "INSERT INTO item VALUES (%s, 1, 'x', 10, 'x')" "$1"; }
row_stock() {
  printf "INSERT INTO stock VALUES (%s, %s, 10, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0, 0, 0, 'x')" "$1" "$2"
}
row_customer() {
  printf "INSERT INTO customer VALUES (%s, %s, %s, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', %s, 'GC', 1000, 0, 0, 0, 0, 0, 'x')" \
    "$1" "$2" "$3" "$a_date"
}
row_history() { printf "INSERT INTO history VALUES (%s, %s, %s, %s, %s, %s, 0, 'x')" "$1" "$2" "$3" "$4" "$5" "$a_date"; }
row_orders() { printf "INSERT INTO orders VALUES (%s, %s, %s, %s, %s, 1, 5, 1)" "$1" "$2" "$3" "$4" "$a_date"; }
row_new_orders() { printf "INSERT INTO new_orders VALUES (%s, %s, %s)" "$1" "$2" "$3"; }
row_order_line() {
  printf "INSERT INTO order_line VALUES (%s, %s, %s, %s, %s, %s, %s, 1, 0, 'x')" "$1" "$2" "$3" "$4" "$5" "$6" "$a_date"
}

# Each statement breaks exactly one constraint of the loaded W = 2 data, and must fail with the
# database's message naming it. A foreign key is broken by a row whose other keys all hold.
check_constraints() {
  local name=$1 table output
  local -A duplicate=(
    [warehouse]=$(row_warehouse 1)
    [district]=$(row_district 1 1)
    [item]=$(row_item 1)
    [stock]=$(row_stock 1 1)
    [customer]=$(row_customer 1 1 1)
    [history]=$(row_history 1 1 1 1 1)
    [orders]=$(row_orders 1 1 1 1)
    [new_orders]=$(row_new_orders 2101 1 1)
    [order_line]=$(row_order_line 1 1 1 1 1 1)
  )
  for table in "${tables[@]}"; do
    if output=$(db_try "$name" "${duplicate[$table]}" 2>&1); then
      fail "$name: a second row with an existing $table key was accepted"
    elif ! grep -Eq "$(db_pk_failure "$table")" <<<"$output"; then
      fail "$name: a duplicate $table key failed, but not on its primary key: $output"
    fi
  done

  local first_line="WHERE ol_w_id = 1 AND ol_d_id = 1 AND ol_o_id = 1 AND ol_number = 1"
  local cases=(
    "district_warehouse_fkey|$(row_district 1 3)"
    "stock_item_fkey|$(row_stock 100001 1)"
    "stock_warehouse_fkey|$(row_stock 1 3)"
    "customer_district_fkey|$(row_customer 1 11 1)"
    "history_customer_fkey|$(row_history 3001 1 1 1 1)"
    "history_district_fkey|UPDATE history SET h_d_id = 11 WHERE h_c_w_id = 1 AND h_c_d_id = 1 AND h_c_id = 1"
    "orders_customer_fkey|UPDATE orders SET o_c_id = 3001 WHERE o_w_id = 1 AND o_d_id = 1 AND o_id = 1"
    "new_orders_orders_fkey|$(row_new_orders 3001 1 1)"
    "order_line_orders_fkey|$(row_order_line 3001 1 1 1 1 1)"
    "order_line_item_fkey|UPDATE order_line SET ol_i_id = 100001 $first_line"
    "order_line_stock_fkey|UPDATE order_line SET ol_supply_w_id = 3 $first_line"
  )
  local entry constraint statement
  for entry in "${cases[@]}"; do
    constraint=${entry%%|*}
    statement=${entry#*|}
    # Item 100001 has no row; to break only the item key the line needs stock for it.
    if [[ $constraint == order_line_item_fkey ]]; then
      db_try_unchecked "$name" "$(row_stock 100001 1)" >/dev/null ||
        fail "$name: could not add the stock row of item 100001 unchecked"
    fi
    if output=$(db_try "$name" "$statement" 2>&1); then
      fail "$name: $constraint let through: $statement"
    elif ! grep -Eq "$(db_fk_failure "$constraint")" <<<"$output"; then
      fail "$name: $constraint: the statement failed for another reason: $output"
    fi
    if [[ $constraint == order_line_item_fkey ]]; then
      db_try_unchecked "$name" "DELETE FROM stock WHERE s_w_id = 1 AND s_i_id = 100001" >/dev/null ||
        fail "$name: could not remove the stock row of item 100001"
    fi
  done
}

# --- Loads that must fail ----------------------------------------------------------------
# Each case is a directory made from the whole run's files; the load must exit non-zero with
# the database's (or the loader's) message, and leave none of the tables behind.
make_failure_case() {
  local case=$1 dir=$work/failures/$1
  mkdir -p "$dir"
  case $case in
    bad_value)
      sed '2s/^\([^,]*,[^,]*\),/\1x,/' "$data/whole/item.csv" >"$dir/item.csv" ;;
    swapped_header)
      sed '1s/^i_id,i_im_id,/i_im_id,i_id,/' "$data/whole/item.csv" >"$dir/item.csv" ;;
    extra_field)
      sed '3s/$/,extra/' "$data/whole/item.csv" >"$dir/item.csv" ;;
    short_row)
      sed '3s/,[^,]*$//' "$data/whole/item.csv" >"$dir/item.csv" ;;
    missing_parent)
      cp "$data/whole/district.csv" "$dir/" ;;
    duplicate_rows)
      cp "$data/whole/warehouse.csv" "$dir/" ;;
  esac
}

# check_failed_loads NAME: every case against the database NAME (empty before and after).
check_failed_loads() {
  local name=$1 case output dirs pattern
  for case in bad_value swapped_header extra_field short_row missing_parent duplicate_rows; do
    make_failure_case "$case"
    pattern=$(db_load_failure "$case")
    dirs=("$work/failures/$case")
    [[ $case == duplicate_rows ]] && dirs+=("$work/failures/$case")
    if output=$(db_load "$name" "${dirs[@]}" 2>&1); then
      fail "$name: the load of $case succeeded"
    elif ! grep -Eq "$pattern" <<<"$output"; then
      fail "$name: the load of $case failed without the expected message /$pattern/: $output"
    fi
    db_is_empty "$name" || fail "$name: the failed load of $case left tables behind"
  done

  # Paths the loader refuses before it starts: a quote could end the quoted path in the
  # client's command, a line feed the command itself.
  local bad_dir
  for bad_dir in "$work/it's" "$work/line"$'\n'"feed"; do
    mkdir -p "$bad_dir"
    cp "$data/whole/warehouse.csv" "$bad_dir/"
    if output=$(db_load "$name" "$bad_dir" 2>&1); then
      fail "$name: the load from a directory named ${bad_dir@Q} succeeded"
    elif ! grep -q 'cannot be loaded safely' <<<"$output"; then
      fail "$name: ${bad_dir@Q} was not refused for its name: $output"
    fi
  done
  if output=$(db_load "$name" "$work/missing" 2>&1) || ! grep -q 'not a directory' <<<"$output"; then
    fail "$name: a missing directory was not refused: $output"
  fi
  mkdir -p "$work/no_tables"
  if output=$(db_load "$name" "$work/no_tables" 2>&1) || ! grep -q 'no table file' <<<"$output"; then
    fail "$name: a directory without table files was not refused: $output"
  fi
  db_is_empty "$name" || fail "$name: a refused load left tables behind"
}

# --- The benchmark population -----------------------------------------------------------
# A run with --rules tpcc, loaded whole and as two shards with --rules tpcc, and directly: the
# rows arrive, the shards and the direct load hold the whole run's rows, and every consistency
# condition holds (each query of schema/tpcc/consistency.sql returns nothing). The shards' and
# the direct load's databases then take a driver's statements (check_driver_statements).

# check_consistency NAME: runs the conditions one statement at a time.
check_consistency() {
  local name=$1 statement output count=0
  while IFS= read -r -d ';' statement; do
    [[ $statement == *[![:space:]]* ]] || continue
    count=$((count + 1))
    if ! output=$(db_query "$name" "$statement" 2>&1); then
      fail "$name: a consistency query failed: $output"
    elif [[ -n $output ]]; then
      fail "$name: $(head -n 3 <<<"$output")"
    fi
  done < <(grep -v '^ *--' "$source_dir/schema/tpcc/consistency.sql")
  ((count == 12)) || fail "consistency.sql holds $count queries, expected 12"
}

# The reference load of the tpcc run (the load fixture's tpcc_whole).
case_tpcc() {
  whole_dir=$data/tpcc_whole
  check_row_counts tpcc_whole
  check_consistency tpcc_whole
  if declare -F db_extra_checks >/dev/null; then db_extra_checks tpcc_whole; fi
}

case_tpcc_sharded() {
  whole_dir=$data/tpcc_whole
  load_options=(--rules tpcc)
  load_or_fail tpcc_sharded "$data/tpcc_shard1" "$data/tpcc_shard2" || return 0
  check_row_counts tpcc_sharded
  check_consistency tpcc_sharded
  same_rows_as tpcc_whole tpcc_sharded
  check_driver_statements tpcc_sharded
}

case_tpcc_direct() {
  whole_dir=$data/tpcc_whole
  db_create tpcc_direct
  direct_load tpcc_direct --rules tpcc || { fail "the direct load of the tpcc run failed"; return 0; }
  check_row_counts tpcc_direct
  check_consistency tpcc_direct
  same_rows_as tpcc_whole tpcc_direct
  check_driver_statements tpcc_direct
}

# run_driver TEST: a benchmark driver's five transactions on a direct load of the tpcc run into
# this database's server: the test TEST of tests/db/driver/driver_test.cpp, whose program the
# case's environment names in TPCCGEN_DRIVER_TEST. Its SQLite files go in the case's directory.
run_driver() {
  TMPDIR=$work TPCCGEN_TEST_PGHOST=$sockets TPCCGEN_TEST_MYSQL_SOCKET=$sockets/socket \
    "$TPCCGEN_DRIVER_TEST" --gtest_filter="*/$1" || fail "the driver's test $1 failed"
}

# --- The direct load ----------------------------------------------------------------------

# direct_load_with NAME W SEED OPTION...: tpccgen --load into NAME with W warehouses and SEED.
direct_load_with() {
  local name=$1 count=$2 run_seed=$3
  shift 3
  "$tpccgen" -q -w "$count" -s "$run_seed" --now "$now" --load "$(db_target "$name")" "$@"
}

# direct_load NAME OPTION...: tpccgen --load into NAME with the options of the files' runs.
direct_load() {
  local name=$1
  shift
  direct_load_with "$name" "$warehouses" "$seed" "$@"
}

# expect_load_failure LABEL PATTERN COMMAND...: the command exits 1 with "tpccgen: " and a
# message matching PATTERN on stderr.
expect_load_failure() {
  local label=$1 pattern=$2 output status=0
  shift 2
  output=$("$@" 2>&1) || status=$?
  if ((status != 1)); then
    fail "$label: exit status $status, expected 1: $output"
  elif ! grep -Eq "^tpccgen: $pattern" <<<"$output"; then
    fail "$label: the message is not /tpccgen: $pattern/: $output"
  fi
}

# db_same_rows A B TABLE: prints 0 when TABLE holds the same rows in A and in B, else "some".
db_same_rows() {
  local a
  a=$(db_table_digest "$1" "$3")
  if [[ -n $a && $a == "$(db_table_digest "$2" "$3")" ]]; then echo 0; else echo some; fi
}

# reference_digest REFERENCE TABLE: the digest of TABLE in the reference load REFERENCE (whole
# or tpcc_whole), which no case changes: made once, by whichever case asks first, and kept in
# STATE_DIR/digests. An empty digest (a failed query) is made again when next asked for.
reference_digest() {
  local digest=$state/digests/$1-database.$2 made
  if [[ ! -s $digest ]]; then
    made=$digest.$BASHPID
    mkdir -p "$state/digests"
    db_table_digest "$1" "$2" >"$made"
    mv "$made" "$digest"
  fi
  cat "$digest"
}

# keep_reference_digests REFERENCE: makes the digests of REFERENCE's tables now, while the
# clients talk to the shared server, so that a case with a server of its own (own_server) can
# compare its database with them.
keep_reference_digests() {
  local table
  for table in "${tables[@]}"; do reference_digest "$1" "$table" >/dev/null; done
}

# same_rows_as REFERENCE NAME: every table of NAME holds the rows of REFERENCE's (the digests of
# the reference loads whole and tpcc_whole are kept).
same_rows_as() {
  local reference=$1 name=$2 table expected
  for table in "${tables[@]}"; do
    case $reference in
      whole | tpcc_whole) expected=$(reference_digest "$reference" "$table") ;;
      *) expected=$(db_table_digest "$reference" "$table") ;;
    esac
    [[ -n $expected && $(db_table_digest "$name" "$table") == "$expected" ]] ||
      fail "$name: $table: the rows differ from $reference's"
  done
}

same_rows_as_whole() { same_rows_as whole "$1"; }

# wait_for_load NAME PID: waits until a load into NAME is under way, or its process PID has
# ended, for a minute at most (a machine busy with other tests starts it late).
wait_for_load() {
  local name=$1 pid=$2 tries
  for ((tries = 0; tries < 3000; tries++)); do
    db_loading "$name" && return 0
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.02
  done
}

# start_load NAME OUTPUT OPTION...: starts a direct load into NAME with the options, its
# output into the file OUTPUT, and waits until it is under way; its process is $loading_pid.
start_load() {
  local name=$1 output=$2
  shift 2
  direct_load "$name" "$@" >"$output" 2>&1 &
  loading_pid=$!
  wait_for_load "$name" "$loading_pid"
}

# interrupt_load NAME SIGNAL|server [OPTION...]: starts a load into NAME (with the options),
# waits until it is under way, then sends SIGNAL to tpccgen or kills the server; prints
# tpccgen's exit status and output.
interrupt_load() {
  local name=$1 how=$2 pid status=0
  shift 2
  # Job control on: a background command of a script would otherwise ignore SIGINT.
  set -m
  "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target "$name")" -j 2 \
    "$@" >"$work/interrupted.out" 2>&1 &
  pid=$!
  set +m
  wait_for_load "$name" "$pid"
  if [[ $how == server ]]; then db_kill_server; else kill -s "$how" "$pid"; fi
  wait "$pid" || status=$?
  printf '%s\n' "$status"
  cat "$work/interrupted.out"
}

# The nine tables' row counts on one line, to see that a failed load changed nothing.
table_counts() {
  local name=$1 table sql=
  for table in "${tables[@]}"; do sql+="${sql:+, }(SELECT count(*) FROM $table)"; done
  db_query "$name" "SELECT $sql"
}

# The whole run loaded directly: its rows, its keys; then a load over its tables must fail and
# change nothing, and one with --replace loads the same rows again.
case_direct() {
  db_create direct
  direct_load direct || { fail "the direct load of the whole run failed"; return 0; }
  check_row_counts direct
  # The sorted rows as the database gives them back, compared with the files.
  if declare -F db_extra_checks >/dev/null; then db_extra_checks direct; fi
  same_rows_as_whole direct
  check_constraints direct
  note "loaded the whole run directly and checked it"

  local before
  before=$(table_counts direct)
  expect_load_failure "a load over existing tables" '.*exist' direct_load direct
  [[ $(table_counts direct) == "$before" ]] || fail "a load over existing tables changed them"
  # A row changed first, so that old tables left in place show.
  db_try direct "UPDATE warehouse SET w_ytd = 0 WHERE w_id = 1" >/dev/null
  direct_load direct --replace || fail "the load with --replace failed"
  same_rows_as_whole direct
}

# Loads refused before they start, which leave nothing behind.
case_direct_refused() {
  if declare -F db_refused_target >/dev/null; then
    expect_load_failure "a refused connection" 'connect: .+' \
      "$tpccgen" -q -w 1 --load "$(db_refused_target)"
  fi
  db_create keys_only
  expect_load_failure "keys before create" '.*run --load-step create first' \
    direct_load keys_only --load-step keys
  db_is_clean keys_only || fail "a keys step without tables left something behind"
}

# Ctrl-C mid-load: status 130, nothing left in the database.
case_interrupt() {
  local result status
  db_create interrupted
  result=$(interrupt_load interrupted INT)
  status=${result%%$'\n'*}
  [[ $status == 130 ]] || fail "Ctrl-C: tpccgen ended with status $status, expected 130: $result"
  db_is_clean interrupted || fail "Ctrl-C mid-load left something in the database"
}

# The server killed mid-load (a server of the case's own): status 1 and a message naming the
# table or step that met the loss; after a restart nothing of the load is in place, and the
# next load finds what the stopped one left and removes it.
case_crash() {
  own_server
  db_create crashed
  local result status
  result=$(interrupt_load crashed server --reconnect-wait 0)
  status=${result%%$'\n'*}
  # "tpccgen: stock: server closed..."
  [[ $status == 1 && $result =~ tpccgen:\ [a-z_]+(\ [a-z_]+)*:\  ]] ||
    fail "server killed: tpccgen ended with status $status, expected 1 and a message naming the table or step: $result"
  db_restart_server
  db_is_empty crashed || fail "a load whose server was killed left tables in place"
  direct_load crashed || { fail "the load after a server crash failed"; return 0; }
  check_row_counts crashed
}

# shellcheck source=tests/db/load_record_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/load_record_checks.sh"
# shellcheck source=tests/db/load_sequences_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/load_sequences_checks.sh"

# --- The script loads ----------------------------------------------------------------------

check_loaded() {
  local name=$1
  check_row_counts "$name"
  check_value_rules "$name"
  if declare -F db_extra_checks >/dev/null; then db_extra_checks "$name"; fi
}

# load_or_fail NAME DIR...: makes the database NAME and loads the directories into it with the
# load command; a failure is shown and counted.
load_or_fail() {
  local name=$1 output
  shift
  db_create "$name"
  if ! output=$(db_load "$name" "$@" 2>&1); then
    printf '%s\n' "$output" >&2
    fail "the load of $name failed"
    return 1
  fi
}

# The reference load of the whole run (the load fixture's whole).
case_whole() {
  check_rules_cover_columns
  check_loaded whole
}

# Shard 2 has no item.csv; its stock rows need shard 1's items, so both load together. They
# hold the whole run's rows, and every key is in force.
case_sharded() {
  load_or_fail sharded "$data/shard1" "$data/shard2" || return 0
  check_loaded sharded
  same_rows_as_whole sharded
  check_constraints sharded
}

case_failed_loads() {
  db_create failures
  check_failed_loads failures
}

# Characters that mean something to a shell or to SQL outside a quoted string load as any.
case_odd_directory() {
  local odd="$work/odd dir; \"\$HOME\" \`id\` -- :x %s" output
  mkdir -p "$odd"
  cp "$data/whole/warehouse.csv" "$odd/"
  db_create odd
  if ! output=$(db_load odd "$odd" 2>&1); then
    fail "the load from ${odd@Q} failed: $output"
  elif [[ $(db_query odd "SELECT count(*) FROM warehouse") != "$warehouses" ]]; then
    fail "the load from ${odd@Q} did not load warehouse.csv"
  fi
}

# --- The fixtures and the cases ------------------------------------------------------------

# Whether the start fixture generates the data files: a test whose cases load with --load alone
# sets it to 0.
fixture_data=1

# Generates the data and starts the server, after stopping what a run that did not reach its
# stop case left behind.
fixture_start() {
  local dir
  for dir in "$state"/cases/*/server "$state/server"; do
    if [[ -d $dir ]]; then stop_server "$dir"; fi
  done
  rm -rf "$state"
  mkdir -p "$data"
  if ((fixture_data)); then
    generate_data
    generate_data tpcc_ --rules tpcc
    note "generated the data"
  fi
  server=$state/server
  db_start
  note "started the server"
}

# The reference databases, loaded side by side.
fixture_load() {
  local tpcc_pid status=0
  (load_options=(--rules tpcc) && load_or_fail tpcc_whole "$data/tpcc_whole") &
  tpcc_pid=$!
  load_or_fail whole "$data/whole" || status=1
  wait "$tpcc_pid" || status=1
  ((status == 0)) || fail "the reference loads failed"
  note "loaded whole and tpcc_whole"
}

fixture_stop() {
  stop_server "$state/server"
  rm -rf "$state"
}

# Ends a case: fails it when any check failed.
finish_checks() {
  if ((failures)); then
    printf '%d checks failed\n' "$failures" >&2
    exit 1
  fi
  note "all checks passed"
}

run_database_test() {
  case $case_name in
    start) fixture_start ;;
    stop) fixture_stop ;;
    *)
      trap cleanup EXIT
      rm -rf "$work"
      mkdir -p "$work"
      use_server "$state/server"
      if [[ $case_name == load ]]; then
        fixture_load
      elif declare -F "case_$case_name" >/dev/null; then
        "case_$case_name"
      else
        fail "no case $case_name: define case_$case_name"
      fi
      ;;
  esac
  finish_checks
}
