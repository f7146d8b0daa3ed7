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

# The cases load with --load alone: no data files.
fixture_data=0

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
  init_server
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

# lock_customer_for SECONDS NAME: the primary takes customer's ACCESS EXCLUSIVE lock again and
# again for SECONDS, each time for a moment, in one session: the standby, replaying it, cancels
# every read of customer that holds it up (max_standby_streaming_delay 0). The session is the
# primary's application customer_locker.
lock_customer_for() {
  PGAPPNAME=customer_locker psql -X -q -d "$2" -c "DO \$\$
    DECLARE
      until_time timestamptz := clock_timestamp() + interval '$1 s';
    BEGIN
      WHILE clock_timestamp() < until_time LOOP
        LOCK TABLE customer IN ACCESS EXCLUSIVE MODE;
        COMMIT;
        PERFORM pg_sleep(0.01);
      END LOOP;
    END \$\$" >/dev/null
}

# stop_locking NAME PID: ends the session of lock_customer_for (its process PID) from the server.
stop_locking() {
  db_query "$1" "SELECT pg_terminate_backend(pid) FROM pg_stat_activity
                 WHERE application_name = 'customer_locker'" >/dev/null
  wait "$2" 2>/dev/null || true
}

# --verify on the standby while the primary takes locks the standby must replay: a read that
# the standby cancels is read again, said on stderr, and the verify passes; reads cancelled
# again and again end it as a read that did not finish, with the server's detail, the tables
# proven so far and what to set, not as a difference.
# verify_under_one_burst: --verify on the standby while the primary's locks on customer come
# once the verify reads it, until it says it reads customer again. Returns 2 when the read of
# customer ended before the first lock reached the standby (a busy machine), so there was no
# conflict to meet; fails the case on anything else but a conflict met and read again.
verify_under_one_burst() {
  local pid status=0 tries
  "$tpccgen" -w "$warehouses" -s "$seed" --now "$now" --load "$(standby_target conflicts)" \
    --verify -j 1 >"$work/verify.out" 2>"$work/verify.err" &
  pid=$!
  for ((tries = 0; tries < 3000; tries++)); do
    [[ $(standby_query conflicts "SELECT count(*) FROM pg_locks WHERE mode = 'AccessShareLock'
                                  AND relation = 'customer'::regclass") == 0 ]] || break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  # The locks go on until the verify says it reads customer again.
  lock_customer_for 60 conflicts &
  local locker=$!
  for ((tries = 0; tries < 3000; tries++)); do
    grep -qs 'reading customer again' "$work/verify.err" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  stop_locking conflicts "$locker"
  wait "$pid" || status=$?
  ((status == 0)) || fail "--verify on the standby under one burst of conflicts: status $status: $(<"$work/verify.err")"
  if ! grep -Eq '^tpccgen: customer: (canceling statement|FATAL: terminating connection) due to conflict with recovery;? DETAIL: .+; reading customer again$' \
    "$work/verify.err"; then
    [[ -s $work/verify.err ]] || return 2
    fail "the cancelled read was not said, or not read again: $(<"$work/verify.err")"
  fi
  grep -qx 'customer: 60,000 rows as generated' "$work/verify.out" ||
    fail "customer, read again, was not proven: $(<"$work/verify.out")"
}

case_standby_conflict() {
  db_create conflicts
  direct_load conflicts -j 4 || { fail "the load into the primary failed"; return 0; }
  local attempt status locker
  for attempt in 1 2 3; do
    status=0
    verify_under_one_burst || status=$?
    ((status == 2)) || break
  done
  ((status != 2)) || fail "the verify's read of customer beat the primary's locks 3 times"

  lock_customer_for 60 conflicts &
  locker=$!
  expect_load_failure "--verify on the standby under conflicts that do not end" \
    "customer: the read did not finish: the standby cancelled it 4 times to replay its primary's changes \((canceling statement|FATAL: terminating connection) due to conflict with recovery;? DETAIL: User was holding a relation lock for too long\.[^)]*\); no difference in the data was found: on the standby set hot_standby_feedback = on or a larger max_standby_streaming_delay, or verify on the primary; proven as generated so far: (none|([a-z_]+, )*[a-z_]+), the other tables not finished$" \
    "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$(standby_target conflicts)" --verify
  stop_locking conflicts "$locker"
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
