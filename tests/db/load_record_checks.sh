# The load record's case, for every database (sourced by db_test_lib.sh, with its helpers and
# the database's hooks): a load in steps, one creating, each shard adding its warehouses, one
# building the keys, holds the whole run's rows; steps and shards that do not belong together
# are refused before any row is sent, naming what differs or what is missing, and a refused
# step leaves the database as it was.

case_load_record() {
  db_create record
  local said
  said=$("$tpccgen" -w 2 -s "$seed" --now "$now" --load "$(db_target record)" --load-step create) ||
    fail "record: the create step failed"
  [[ $said != *'Data loaded'* && $said == *'--load-step keys puts the tables in place.' ]] ||
    fail "the create step's last line does not say the tables are not in place yet: $said"
  expect_load_failure "keys before any rows" \
    "keys: the rows of warehouses 1-2 are missing, and the item table's rows are missing: run --load-step rows" \
    direct_load_with record 2 "$seed" --load-step keys
  local refusal
  for refusal in \
    "4 $seed --shard 2/2:staging was created with -w 2, this run has -w 4" \
    "2 99 --shard 2/2:staging was created with --seed $seed, this run has --seed 99" \
    "2 $seed --rules tpcc:staging was created with --rules basic, this run has --rules tpcc"; do
    # shellcheck disable=SC2086 # the options are words
    expect_load_failure "a rows step of other settings (${refusal%%:*})" "rows: ${refusal#*:}" \
      direct_load_with record ${refusal%%:*} --load-step rows
  done
  # Shard 2/2 first: the machines that load the shards finish in any order.
  direct_load_with record 2 "$seed" --load-step rows --shard 2/2 || fail "record: shard 2/2 failed"
  expect_load_failure "a shard loaded twice" \
    'rows: warehouse 2 has rows in the staging area already' \
    direct_load_with record 2 "$seed" --load-step rows --shard 2/2
  expect_load_failure "keys with a shard missing" \
    "keys: the rows of warehouse 1 are missing, and the item table's rows are missing" \
    direct_load_with record 2 "$seed" --load-step keys
  direct_load_with record 2 "$seed" --load-step rows --shard 1/2 || fail "record: shard 1/2 failed"
  # A shard run again with --resume speaks of its own ranges: one per table of warehouse 2.
  said=$("$tpccgen" -w 2 -s "$seed" --now "$now" --load "$(db_target record)" --load-step rows \
    --shard 2/2 --resume) || fail "record: shard 2/2 with --resume failed"
  [[ $said == *'resume: 8 ranges of rows were in already; only the others are sent'* ]] ||
    fail "the resume of shard 2/2 does not count its own 8 ranges: $said"
  direct_load_with record 2 "$seed" --load-step keys || fail "record: the keys step failed"
  check_row_counts record
  same_rows_as_whole record
  db_query record "SELECT count(*) FROM tpccgen_load_record" >/dev/null 2>&1 &&
    fail "record: the load record was put in place with the tables"

  # A new staging area over loaded tables: a keys step with --replace that lacks the rows
  # leaves the old tables in place.
  local before
  before=$(table_counts record)
  direct_load_with record 2 "$seed" --load-step create --replace ||
    fail "record: the create step with --replace failed"
  [[ $(table_counts record) == "$before" ]] || fail "a create step with --replace changed the tables"
  expect_load_failure "keys with --replace before any rows" 'keys: the rows of warehouses 1-2' \
    direct_load_with record 2 "$seed" --load-step keys --replace
  [[ $(table_counts record) == "$before" ]] || fail "a refused keys step with --replace changed the tables"
}

# A load committed in ranges of one warehouse, killed (SIGKILL) once its record holds a range,
# then the same command with --resume: it says how many ranges were in already and sends only
# the others (ranges sent twice would break the keys or the counts), and the tables equal a
# clean load's. Without a staging area there is nothing to resume; settings that differ from
# the record's are refused.
case_resume() {
  db_create resumed
  local pid status=0 tries output
  set -m
  "$tpccgen" -q -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target resumed)" \
    --load-range 1 -j 2 >/dev/null 2>"$work/resumed.err" &
  pid=$!
  set +m
  for ((tries = 0; tries < 3000; tries++)); do
    (($(db_record_ranges resumed 2>/dev/null || echo 0) > 0)) && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  [[ $status == 137 ]] ||
    fail "the load to resume ended with $status before it was killed: $(<"$work/resumed.err")"
  expect_load_failure "a resume of other settings" \
    "rows: staging was created with --seed $seed, this run has --seed 7" \
    "$tpccgen" -q -w "$warehouses" -s 7 --now "$now" --load "$(db_target resumed)" \
    --load-range 1 --resume
  output=$("$tpccgen" -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target resumed)" \
    --load-range 1 --resume 2>&1) || fail "the resumed load failed: $output"
  [[ $output =~ resume:\ ([0-9]+)\ ranges && ${BASH_REMATCH[1]} -gt 0 ]] ||
    fail "the resumed load found no range in: $output"
  same_rows_as_whole resumed
  db_create nothing_staged
  expect_load_failure "a resume with nothing staged" '.*nothing to resume' \
    direct_load nothing_staged --resume
}

# The server killed mid-load (a server of the case's own) and not back within the reconnect
# wait: the load fails saying that the staging area is kept for --resume; after the restart,
# the same command with --resume ends with the reference load's rows.
case_crash_resume() {
  keep_reference_digests whole
  own_server
  db_create crash_resumed
  local result status output
  result=$(interrupt_load crash_resumed server --reconnect-wait 1)
  status=${result%%$'\n'*}
  [[ $status == 1 && $result == *'(the server was not back within 1 s); the staging area is kept: once the cause is gone, run the same command with --resume'* ]] ||
    fail "server killed: tpccgen ended with status $status, expected 1 and the way to resume: $result"
  db_restart_server
  output=$("$tpccgen" -w "$warehouses" -s "$seed" --now "$now" \
    --load "$(db_target crash_resumed)" -j 2 --resume 2>&1) ||
    fail "the resumed load after the server's restart failed: $output"
  same_rows_as_whole crash_resumed
}

# The server restarted mid-load (stopped at once, started again): the load reconnects, says so,
# sends what was not committed and ends with the reference load's rows.
case_reconnect() {
  keep_reference_digests whole
  own_server
  db_create reconnected
  local pid status=0
  "$tpccgen" -w "$warehouses" -s "$seed" --now "$now" --load "$(db_target reconnected)" -j 2 \
    --load-range 1 >"$work/reconnected.out" 2>&1 &
  pid=$!
  wait_for_load reconnected "$pid"
  db_kill_server
  sleep 1
  db_restart_server
  wait "$pid" || status=$?
  [[ $status == 0 ]] || fail "a load whose server restarted ended with $status: $(<"$work/reconnected.out")"
  grep -Eq '^reconnected after [0-9]+ s; going on from the load record$' "$work/reconnected.out" ||
    fail "the load did not say it reconnected: $(<"$work/reconnected.out")"
  same_rows_as_whole reconnected
}

# load_shards_at_once NAME TARGET: a load of W = 8 into NAME through TARGET in steps, its eight
# rows steps, one per shard, started at once with 4 jobs each, as a scheduler starts an array's
# tasks, on a server with fewer connections than they would take: each fits into what is free,
# goes on with fewer sessions when refused one, and waits when it has none; all must pass, and
# the keys step after them, and the tables then hold the rows of W = 8.
load_shards_at_once() {
  local name=$1 target=$2 shard pids=() status
  local settings=(-q -w 8 -s "$seed" --now "$now" --load "$target")
  "$tpccgen" "${settings[@]}" --load-step create || { fail "$name: the create step failed"; return; }
  for shard in 1 2 3 4 5 6 7 8; do
    "$tpccgen" "${settings[@]}" --load-step rows --shard "$shard/8" -j 4 \
      >"$work/shard-$shard.out" 2>&1 &
    pids+=($!)
  done
  for shard in 1 2 3 4 5 6 7 8; do
    status=0
    wait "${pids[shard - 1]}" || status=$?
    ((status == 0)) || fail "$name: shard $shard/8 ended with $status: $(<"$work/shard-$shard.out")"
  done
  "$tpccgen" "${settings[@]}" --load-step keys || { fail "$name: the keys step failed"; return; }
  "$tpccgen" "${settings[@]}" --verify >/dev/null || fail "$name: the tables do not verify"
}
