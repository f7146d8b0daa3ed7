#!/usr/bin/env bash
# The direct load into a throwaway PostgreSQL 15 cluster (the hooks of postgresql_test.sh) at
# its edges: passwords that must never show, in a message, the -v line or the process's
# arguments, whatever the target's form; a database with few connections for its role; the
# server lost while the load's sessions connect; shards' rows steps at once on a server of few
# connections.
#
# Usage: postgresql_edges_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/postgresql_test.sh
source "$(dirname "$0")/postgresql_test.sh"

# Parts of one password; no output may hold any of them.
readonly secret_parts=(Sekr3t Q9zx)

# expect_hidden LABEL COMMAND...: whatever the command's status, its output holds no part of
# the password, and a -v line shows the target rather than ''.
expect_hidden() {
  local label=$1 output part
  shift
  output=$("$@" 2>&1) || true
  for part in "${secret_parts[@]}"; do
    [[ $output != *"$part"* ]] || fail "$label: a part of the password was shown: $output"
  done
  [[ $output != *"--load '' "* ]] || fail "$label: the -v line shows the target as '': $output"
}

# The password is in the process's arguments while the load runs: pid_arguments PID.
pid_arguments() { tr '\0' ' ' <"/proc/$1/cmdline"; }

case_hidden_passwords() {
  own_server
  local secret=${secret_parts[0]}-${secret_parts[1]}
  psql -X -q -v ON_ERROR_STOP=1 -c "CREATE ROLE loader LOGIN PASSWORD '$secret'" \
    -c "CREATE DATABASE owned OWNER loader" || { fail "could not make the role loader"; return; }
  local at="@/owned?host=$sockets" target
  # Targets that libpq cannot parse, or parses with part of the password elsewhere: its
  # messages quote the values they stumble on.
  for target in "postgresql://loader:${secret_parts[0]}%zz${secret_parts[1]}$at" \
    "postgresql://loader:${secret_parts[0]}%00${secret_parts[1]}$at" \
    "postgresql://loader:${secret_parts[0]}/${secret_parts[1]}$at" \
    "postgresql:///owned?host=$sockets&user=loader&password=${secret_parts[0]}%zz${secret_parts[1]}" \
    "host=$sockets dbname=owned user=loader password='${secret_parts[0]} ${secret_parts[1]}"; do
    expect_hidden "target ${target@Q}" "$tpccgen" -q -w 1 -v --load "$target"
  done

  # Once parsed, the password is gone from the process's arguments, which other users read.
  local pid arguments tries
  for target in "postgresql://loader:$secret$at" "host=$sockets dbname=owned user=loader password=$secret"; do
    "$tpccgen" -q -w 1 -j 2 --replace --load "$target" >"$work/password.out" 2>&1 &
    pid=$!
    for ((tries = 0; tries < 400; tries++)); do
      [[ $(db_query postgres "SELECT count(*) FROM pg_stat_activity WHERE usename = 'loader'") == 0 ]] ||
        break
      sleep 0.02
    done
    arguments=$(pid_arguments "$pid")
    wait "$pid" || fail "the load with the password in ${target@Q} failed: $(<"$work/password.out")"
    [[ $arguments == *--load* && $arguments != *"${secret_parts[0]}"* && $arguments != *"${secret_parts[1]}"* ]] ||
      fail "the password is readable in the arguments of the running load: $arguments"
  done
}

# A database with a CONNECTION LIMIT for a role that is not a superuser: the tables share the
# connections there are, down to one beside the load's own; with fewer, the load fails before
# it creates anything, saying why.
case_few_connections() {
  local limit step
  psql -X -q -v ON_ERROR_STOP=1 -c "CREATE ROLE few LOGIN" || { fail "could not make the role few"; return; }
  # Run whole with a limit of 2, in steps with 3.
  local steps=(create,rows,keys)
  for limit in 2 3; do
    psql -X -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE few$limit OWNER few CONNECTION LIMIT $limit"
    for step in "${steps[@]}"; do
      "$tpccgen" -q -w 1 -j 15 -s "$seed" --now "$now" --load-step "$step" \
        --load "host=$sockets dbname=few$limit user=few" ||
        fail "the $step step with a connection limit of $limit failed"
    done
    [[ $(db_query "few$limit" "SELECT count(*) FROM stock") == 100000 ]] ||
      fail "the load with a connection limit of $limit did not load"
    steps=(create rows keys)
  done
  psql -X -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE few1 OWNER few CONNECTION LIMIT 1"
  expect_load_failure "a connection limit of 1" \
    "connect: the load needs 2 connections, .* but has only this one: the database's CONNECTION LIMIT is 1, with 1 in use" \
    "$tpccgen" -q -w 1 --load "host=$sockets dbname=few1 user=few"
  db_is_clean few1 || fail "the load with a connection limit of 1 left something behind"
}

# The server killed while the rows' sessions connect, each held a second after its login: a
# connection that fails then is the server lost, so the load keeps the staging area for
# --resume, as when a connected session loses the server; the resumed load holds the reference
# load's rows.
case_connect_lost() {
  keep_reference_digests whole
  own_server
  db_create connect_lost
  local pid status=0 tries
  "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" -j 2 --reconnect-wait 0 \
    --load "$(db_target connect_lost) options='-c post_auth_delay=1'" \
    >"$work/connect_lost.out" 2>&1 &
  pid=$!
  # The load's first session has made the staging schema; the next ones are connecting.
  for ((tries = 0; tries < 1000; tries++)); do
    [[ $(db_query connect_lost "SELECT count(*) FROM pg_namespace
                                WHERE nspname = 'tpccgen_staging'") == 1 ]] && break
    sleep 0.02
  done
  db_kill_server
  wait "$pid" || status=$?
  [[ $status == 1 && $(<"$work/connect_lost.out") == *'; the staging area is kept: once the cause is gone, run the same command with --resume'* ]] ||
    fail "server killed while sessions connect: status $status, expected 1 and the way to resume: $(<"$work/connect_lost.out")"
  db_restart_server
  direct_load connect_lost -j 2 --resume || fail "the resumed load after the server's restart failed"
  same_rows_as_whole connect_lost
}

# A table loaded under the name of a system catalog, by a superuser: refused before anything is
# touched, so that the catalog keeps its rows; no statement of the load reaches a catalog.
case_catalog_names() {
  db_create catalog
  expect_load_failure "a table named as a catalog" \
    "--table-name new_orders=pg_largeobject: names that start with pg_ are PostgreSQL's" \
    direct_load catalog --table-name new_orders=pg_largeobject
  [[ $(db_query catalog "SELECT count(*) FROM pg_largeobject") == 0 ]] ||
    fail "a load under a catalog's name wrote into the catalog"
  db_is_clean catalog || fail "a load under a catalog's name left something behind"
}

# SIGTERM within the first tenth of a second, as the staging schema is made and the first
# rows commit: whatever the signal meets (a commit in flight, sessions waiting on the record's
# lock), the run ends by it and leaves the database as it was.
case_early_signals() {
  db_create early
  local run pid status
  for run in {1..20}; do
    "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target early)" -j 4 \
      2>"$work/early.err" &
    pid=$!
    sleep "0.0$((run % 9 + 1))"
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    ((status == 143)) || fail "run $run: ended with $status, not by the signal: $(<"$work/early.err")"
    db_is_clean early || { fail "run $run: SIGTERM left something in the database"; return; }
  done
}

# Eight shards' rows steps at once for a role that is not a superuser, on a server of 24
# connections, 3 of them reserved for superusers (load_shards_at_once).
case_shards_at_once() {
  server_max_connections=24 own_server
  psql -X -q -v ON_ERROR_STOP=1 -c "CREATE ROLE shards LOGIN" \
    -c "CREATE DATABASE shards OWNER shards" || { fail "could not make the role shards"; return; }
  load_shards_at_once shards "host=$sockets dbname=shards user=shards"
  note "the server refused $(grep -c 'FATAL: .*\(too many\|slots are reserved\)' "$server/server.log") connections"
}

run_database_test
