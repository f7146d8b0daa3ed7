#!/usr/bin/env bash
# The PostgreSQL cases (db_test_lib.sh): loads of a W = 2 run into a throwaway PostgreSQL 15
# cluster, by scripts/load-postgresql and by tpccgen --load, checked with SQL. The cluster
# listens on a Unix socket only.
#
# Usage: postgresql_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/db_test_lib.sh
source "$(dirname "$0")/db_test_lib.sh"

pg_bin=${TPCCGEN_TEST_PG_BIN:-/usr/lib/postgresql/15/bin}
for program in initdb pg_ctl postgres; do
  [[ -x $pg_bin/$program ]] || {
    fail "$pg_bin/$program not found: install Debian's postgresql-15 (or set TPCCGEN_TEST_PG_BIN)"
    exit 1
  }
done
command -v psql >/dev/null || { fail "psql not found: install postgresql-client-15"; exit 1; }

# Up to 300 sessions: the cases load side by side, each with a session per job. A case with a
# server of its own may set server_max_connections.
start_server() {
  as_owner "$server" "$pg_bin/pg_ctl" --pgdata="$server/data" --log="$server/server.log" \
    --wait --options="-c listen_addresses='' -k $sockets \
    -c max_connections=${server_max_connections:-300} -c fsync=off \
    -c full_page_writes=off" start >/dev/null || {
    cat "$server/server.log" >&2
    fail "the PostgreSQL server did not start"
    exit 1
  }
}

# A new cluster's files in $server/data.
init_server() {
  make_server_dir postgres
  # fsync off: the cluster is thrown away, and every index build would otherwise wait for
  # the disk.
  as_owner "$server" "$pg_bin/initdb" --pgdata="$server/data" --username=postgres \
    --auth=trust --encoding=UTF8 --locale=C --no-sync >"$server/initdb.log" 2>&1 || {
    cat "$server/initdb.log" >&2
    fail "initdb failed"
    exit 1
  }
  # One role must give its password, so that a wrong one can be tried.
  printf 'local all loader scram-sha-256\n%s\n' "$(cat "$server/data/pg_hba.conf")" \
    >"$server/data/pg_hba.conf"
}

db_start() {
  init_server
  start_server
  db_connect
}

db_connect() {
  export PGHOST=$sockets PGUSER=postgres PGDATABASE=postgres
  unset PGPORT PGSERVICE PGOPTIONS PGPASSWORD PGHOSTADDR PGPASSFILE
}

# The cluster's files are removed next, so it stops without its shutdown checkpoint.
db_stop() {
  if [[ -f $server/data/postmaster.pid ]]; then
    as_owner "$server" "$pg_bin/pg_ctl" --pgdata="$server/data" --mode=immediate --wait stop \
      >/dev/null 2>&1 || true
  fi
}

db_create() { psql -X -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE $1"; }
db_load() {
  local name=$1
  shift
  PGDATABASE=$name "$scripts_dir/load-postgresql" "${load_options[@]}" "$@"
}
db_query() { psql -X -q -A -t -F $'\t' -v ON_ERROR_STOP=1 -d "$1" -c "$2"; }
db_try() { psql -X -q -v ON_ERROR_STOP=1 -d "$1" -c "$2"; }
# Foreign keys are triggers, which a superuser's session in replica mode does not fire.
db_try_unchecked() {
  psql -X -q -v ON_ERROR_STOP=1 -d "$1" -c "SET session_replication_role = replica" -c "$2"
}
db_is_empty() {
  [[ $(db_query "$1" "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'") == 0 ]]
}
db_table_digest() {
  db_query "$1" "SELECT md5(string_agg(t::text, E'\\n' ORDER BY ${primary_key[$2]})) FROM $2 AS t"
}
db_defers_foreign_keys() { true; }
db_foreign_keys() { db_query "$1" "SELECT count(*) FROM pg_constraint WHERE contype = 'f'"; }
db_index_used() {
  local plan last="'BARBARBAR'"
  plan=$(db_query "$1" "EXPLAIN ${2//:last/$last}") || return 1
  grep -Eq "(using|on) $3 " <<<"$plan" && grep -Eq "Index Cond: .*\b$4\b" <<<"$plan"
}
db_pk_failure() { printf 'duplicate key value violates unique constraint "%s_pkey"' "$1"; }
db_fk_failure() { printf 'violates foreign key constraint "%s"' "$1"; }
db_load_failure() {
  case $1 in
    bad_value) echo 'invalid input syntax for type integer: "[0-9]+x"' ;;
    swapped_header) echo 'column name mismatch in header line field 1: got "i_im_id", expected "i_id"' ;;
    extra_field) echo 'extra data after last expected column' ;;
    short_row) echo 'missing data for column "i_data"' ;;
    missing_parent) db_fk_failure district_warehouse_fkey ;;
    duplicate_rows) echo 'could not create unique index "warehouse_pkey"' ;;
  esac
}

db_target() { printf 'dbname=%s' "$1"; }
db_record_ranges() { db_query "$1" "SELECT count(*) FROM tpccgen_staging.tpccgen_load_ranges"; }
db_is_clean() {
  [[ $(db_query "$1" "SELECT count(*) FROM pg_class AS c JOIN pg_namespace AS n
                      ON n.oid = c.relnamespace
                      WHERE n.nspname IN ('public', 'tpccgen_staging')") == 0 &&
     $(db_query "$1" "SELECT count(*) FROM pg_namespace WHERE nspname = 'tpccgen_staging'") == 0 ]]
}
db_loading() {
  [[ $(db_query "$1" "SELECT count(*) FROM pg_stat_progress_copy
                      WHERE datname = current_database()" 2>/dev/null) != 0 ]]
}
db_refused_target() { printf 'host=%s dbname=postgres' "$work/no-server-here"; }
db_kill_server() {
  as_owner "$server" "$pg_bin/pg_ctl" --pgdata="$server/data" --mode=immediate --wait stop \
    >/dev/null
}
db_restart_server() { start_server; }

# A password is taken from the target, and never shown: not in a message, not in the progress
# bar, not on stdout.
case_passwords() {
  local secret=right-horse-battery output
  psql -X -q -v ON_ERROR_STOP=1 -c "CREATE ROLE loader LOGIN PASSWORD '$secret'" \
    -c "CREATE DATABASE owned OWNER loader" || { fail "could not make the role loader"; return; }
  expect_load_failure "a wrong password" 'connect: .*password authentication failed' \
    "$tpccgen" -q -w 1 --load "postgresql://loader:wrong-$secret@/owned?host=$sockets"
  output=$("$tpccgen" -w 1 --progress --load "postgresql://loader:$secret@/owned?host=$sockets" 2>&1) ||
    fail "the load with a password in the URI failed: $output"
  [[ $output != *"$secret"* ]] || fail "the password was shown: $output"
  [[ $(db_query owned "SELECT count(*) FROM warehouse") == 1 ]] ||
    fail "the load with a password in the URI did not load"
  output=$("$tpccgen" -q -w 1 --load "postgresql://loader:wrong-$secret@/owned?host=$sockets" \
    2>&1) || true
  [[ $output != *"$secret"* ]] || fail "the wrong password was shown: $output"
}

# Timeouts that suit a server's interactive clients (a statement, a lock wait, a session idle
# in its transaction) must not end a load, whose sessions wait by design: in the rows step
# the small tables' sessions stay open, idle, until every table is in, and run whole, the
# key builds take longer than the statement timeout.
case_timeouts() {
  local output step
  db_create timeouts
  psql -X -q -v ON_ERROR_STOP=1 -c "ALTER DATABASE timeouts SET statement_timeout = '100ms'" \
    -c "ALTER DATABASE timeouts SET lock_timeout = '100ms'" \
    -c "ALTER DATABASE timeouts SET idle_in_transaction_session_timeout = '100ms'"
  output=$("$tpccgen" -q -w 2 --load "$(db_target timeouts)" 2>&1) ||
    fail "a load under the database's short timeouts failed: $output"
  [[ $(db_query timeouts "SELECT count(*) FROM warehouse") == 2 ]] ||
    fail "a load under the database's short timeouts did not load"
  output=$(for step in create rows keys; do
    "$tpccgen" -q -w 2 -s 1 --now "$now" --load "$(db_target timeouts)" --load-step "$step" \
      --replace || exit 1
  done 2>&1) || fail "a load in steps under the database's short timeouts failed: $output"
  [[ $(db_query timeouts "SELECT count(*) FROM warehouse") == 2 ]] ||
    fail "a load in steps under the database's short timeouts did not load"
}

# Run whole, a table's keys are built once its rows are in, while the large tables still
# stream: a key that fails then stops the rows, and the load leaves nothing behind. The
# small table's primary key is made to fail by an event trigger.
case_key_fails() {
  local output
  db_create key_fails
  db_try key_fails "CREATE FUNCTION refuse_key() RETURNS event_trigger LANGUAGE plpgsql AS
    \$\$BEGIN
      IF current_query() LIKE '%new_orders_pkey PRIMARY KEY%' THEN
        RAISE EXCEPTION 'refused by the test';
      END IF;
    END\$\$;
    CREATE EVENT TRIGGER refuse_key ON ddl_command_start EXECUTE FUNCTION refuse_key()" ||
    { fail "could not make the event trigger"; return; }
  output=$("$tpccgen" -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target key_fails)" \
    2>&1) && fail "a load whose key fails succeeded: $output"
  grep -q '^tpccgen: new_orders_pkey: refused by the test$' <<<"$output" ||
    fail "a key that fails: not the key's message: $output"
  [[ $output != *'rows: done'* ]] || fail "a key that failed did not stop the rows: $output"
  db_try key_fails "DROP EVENT TRIGGER refuse_key"
  db_is_clean key_fails || fail "a load whose key failed left something in the database"
}

# While the load runs, autovacuum keeps off its tables (else it takes a table from under the
# keys step or the move into place, which wait a second for it to give way); the loaded
# tables have the server's settings again.
case_autovacuum() {
  local steps=(-w "$warehouses" -s "$seed" --now "$now" --load "$(db_target autovacuum)")
  db_create autovacuum
  "$tpccgen" "${steps[@]}" --load-step create -q || { fail "the create step failed"; return; }
  local kept_on
  kept_on=$(db_query autovacuum "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class
    WHERE relnamespace = 'tpccgen_staging'::regnamespace AND relkind = 'r'
      AND relname NOT LIKE 'tpccgen_%'
      AND NOT coalesce('autovacuum_enabled=false' = ANY (reloptions), false)")
  [[ -z $kept_on ]] || fail "autovacuum is on for staged tables: $kept_on"
  "$tpccgen" "${steps[@]}" --load-step rows,keys -q || { fail "the rows and keys failed"; return; }
  [[ $(db_query autovacuum "SELECT count(*) FROM pg_class
         WHERE relnamespace = 'public'::regnamespace AND reloptions IS NOT NULL") == 0 ]] ||
    fail "the loaded tables kept settings: $(db_query autovacuum "SELECT relname, reloptions
      FROM pg_class WHERE relnamespace = 'public'::regnamespace AND reloptions IS NOT NULL")"
}

# Each table, read back in key order as CSV, is byte for byte the whole run's file: every
# value kept exactly (reals come back in the same shortest form, strings unpadded), and
# the shards together hold the same rows as the whole run.
db_extra_checks() {
  local name=$1 table
  for table in "${tables[@]}"; do
    psql -X -q -v ON_ERROR_STOP=1 -d "$name" >"$work/$name-$table.csv" \
      -c "COPY (SELECT * FROM $table ORDER BY ${primary_key[$table]}) TO STDOUT WITH (FORMAT csv, HEADER)"
    cmp -s "$work/$name-$table.csv" "$whole_dir/$table.csv" ||
      fail "$name: $table read back differs from $table.csv: $(cmp "$work/$name-$table.csv" "$whole_dir/$table.csv" 2>&1 | head -n 1)"
    rm -f "$work/$name-$table.csv"
  done
}

# A benchmark driver's transactions on a direct load (run_driver), also with new_orders loaded
# as new_order (--table-name).
case_driver() { run_driver PostgreSQL; }
case_driver_new_order_name() { run_driver PostgreSQLNewOrderName; }

# Sourced by another test for its server hooks, it runs nothing itself.
[[ ${BASH_SOURCE[0]} != "$0" ]] || run_database_test
