#!/usr/bin/env bash
# The cases of a PostgreSQL 15 primary with a synchronous hot standby (db_test_lib.sh): the
# primary is the throwaway server of postgresql_test.sh, which waits for the standby's
# confirmation of every commit (synchronous_standby_names); the standby, made by
# pg_basebackup -R, streams from it and takes read-only sessions. Both listen on Unix sockets
# only, in directories of their own. The fixture's pair is shared by the cases; a case that
# stops the standby starts a pair of its own (own_server).
#
# Usage: postgresql_standby_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/postgresql_test.sh
source "$(dirname "$0")/postgresql_test.sh"

[[ -x $pg_bin/pg_basebackup ]] || { fail "$pg_bin/pg_basebackup not found"; exit 1; }

standby_sockets() { printf '%s\n' "$sockets/standby"; }
# standby_query NAME SQL: as db_query, on the standby.
standby_query() { PGHOST=$(standby_sockets) db_query "$@"; }
standby_target() { printf 'host=%s dbname=%s' "$(standby_sockets)" "$1"; }

# The standby cancels a read that holds up the replay of the primary's changes at once
# (max_standby_streaming_delay 0), so that a case can make a conflict when it likes.
start_standby() {
  as_owner "$server" "$pg_bin/pg_ctl" --pgdata="$server/standby" --log="$server/standby.log" \
    --wait --options="-c listen_addresses='' -k $(standby_sockets) -c max_connections=300 -c fsync=off \
    -c max_standby_streaming_delay=0 -c cluster_name=standby1" start >/dev/null || {
    cat "$server/standby.log" >&2
    fail "the PostgreSQL standby did not start"
    exit 1
  }
}

stop_standby() {
  if [[ -f $server/standby/postmaster.pid ]]; then
    as_owner "$server" "$pg_bin/pg_ctl" --pgdata="$server/standby" --mode=immediate --wait stop \
      >/dev/null 2>&1 || true
  fi
}

# wait_standby_streaming: until the primary sees the standby as its synchronous one.
wait_standby_streaming() {
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    [[ $(db_query postgres "SELECT sync_state FROM pg_stat_replication
                            WHERE application_name = 'standby1'") == sync ]] && return 0
    sleep 0.1
  done
  cat "$server/standby.log" >&2
  fail "the standby does not stream from the primary"
  exit 1
}

# The primary as the single server's, with the standby named as its synchronous one, then
# the standby from its base backup.
db_start() {
  make_server_dir postgres
  as_owner "$server" "$pg_bin/initdb" --pgdata="$server/data" --username=postgres \
    --auth=trust --encoding=UTF8 --locale=C --no-sync >"$server/initdb.log" 2>&1 || {
    cat "$server/initdb.log" >&2
    fail "initdb failed"
    exit 1
  }
  printf "synchronous_standby_names = 'standby1'\n" >>"$server/data/postgresql.conf"
  start_server
  db_connect
  as_owner "$server" mkdir -m 700 "$(standby_sockets)"
  as_owner "$server" "$pg_bin/pg_basebackup" --pgdata="$server/standby" --write-recovery-conf \
    --checkpoint=fast --no-sync --host="$sockets" --username=postgres >"$server/basebackup.log" 2>&1 || {
    cat "$server/basebackup.log" >&2
    fail "pg_basebackup failed"
    exit 1
  }
  start_standby
  wait_standby_streaming
}

db_stop() {
  stop_standby
  if [[ -f $server/data/postmaster.pid ]]; then
    as_owner "$server" "$pg_bin/pg_ctl" --pgdata="$server/data" --mode=immediate --wait stop \
      >/dev/null 2>&1 || true
  fi
}

# The pair alone: no files are generated, nothing is loaded by the load commands.
fixture_start() {
  local dir
  for dir in "$state"/cases/*/server "$state/server"; do
    if [[ -d $dir ]]; then stop_server "$dir"; fi
  done
  rm -rf "$state"
  mkdir -p "$state"
  server=$state/server
  db_start
  note "started the primary and its standby"
}

# A load into the primary: every commit of it waits for the standby, and the standby holds
# the rows, which --verify proves there.
case_standby_verify() {
  db_create standby_verify
  direct_load standby_verify -j 4 || { fail "the load into the primary failed"; return 0; }
  local output
  output=$("$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" \
    --load "$(standby_target standby_verify)" --verify 2>&1) ||
    fail "--verify on the standby: $output"
}

# The standby down during a load (a pair of the case's own): the load's first commit waits for
# it, which the load says on stderr within seconds; Ctrl-C then ends the run within a few
# seconds, by the signal, and nothing of the load is left on the primary.
case_standby_down() {
  own_server
  db_create unconfirmed
  stop_standby
  local pid status=0 tries started
  set -m
  "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target unconfirmed)" -j 2 \
    >"$work/load.out" 2>&1 &
  pid=$!
  set +m
  for ((tries = 0; tries < 300; tries++)); do
    grep -qs 'waited' "$work/load.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -Eq "^tpccgen: create: the commit has waited [0-9]+ s for a synchronous standby \(synchronous_standby_names is 'standby1'\)" \
    "$work/load.out" || fail "the load did not say its commit waits for the standby: $(<"$work/load.out")"
  started=$SECONDS
  kill -INT "$pid"
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "Ctrl-C did not end the load within 10 s"
    kill -KILL "$pid"
  fi
  wait "$pid" || status=$?
  ((status == 130)) || fail "Ctrl-C: status $status, expected 130: $(<"$work/load.out")"
  note "Ctrl-C ended the load in $((SECONDS - started)) s"
  db_is_clean unconfirmed || fail "Ctrl-C left something of the load on the primary"
}

[[ ${BASH_SOURCE[0]} != "$0" ]] || run_database_test
