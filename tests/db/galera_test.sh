#!/usr/bin/env bash
# The Galera cases (db_test_lib.sh): direct loads into a throwaway MariaDB Galera cluster of
# three nodes on loopback, through one node or through all three, checked with --verify on
# every node. The nodes' clients use their Unix sockets; the nodes talk to each other over
# TCP on 127.0.0.1, on ports free when the cluster starts. The fixture's cluster is shared by
# the cases; a case that kills a node or changes a global setting starts a cluster of its own
# (own_server, with cluster_nodes nodes).
#
# Usage: galera_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/mariadb_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/mariadb_test.sh"

galera_provider=${TPCCGEN_TEST_GALERA:-/usr/lib/galera/libgalera_smm.so}
[[ -f $galera_provider ]] || {
  fail "$galera_provider not found: install Debian's galera-4 (or set TPCCGEN_TEST_GALERA)"
  exit 1
}
for program in rsync ss; do
  command -v "$program" >/dev/null || { fail "$program not found: install Debian's $program"; exit 1; }
done

# The cases load with --load alone: no data files.
fixture_data=0

# How many nodes db_start starts.
cluster_nodes=3

# Three TCP ports per node (group communication, incremental and full state transfer), from
# a base none of whose ports is in use.
free_port_base() {
  local base tries port
  for ((tries = 0; tries < 200; tries++)); do
    base=$((20000 + RANDOM % 12000))
    for ((port = base; port < base + 3 * cluster_nodes; port++)); do
      [[ -z $(ss -Htan "( sport = :$port )") ]] || continue 2
    done
    printf '%s\n' "$base"
    return 0
  done
  return 1
}

node_port() { printf '%s\n' $(($(<"$server/ports") + 3 * ($1 - 1) + ${2-0})); }
node_socket() { printf '%s\n' "$sockets/node$1.sock"; }
node_client() {
  local node=$1
  shift
  mariadb --batch --skip-column-names --socket="$(node_socket "$node")" "$@"
}
# node_target NODE NAME: the --load value for database NAME through node NODE.
node_target() { printf 'mysql://root@localhost/%s?socket=%s' "$2" "$(node_socket "$1")"; }
db_target() { node_target 1 "$1"; }

# The cluster's address, every node's group port.
cluster_address() {
  local node addresses=()
  for ((node = 1; node <= $(<"$server/nodes"); node++)); do
    addresses+=("127.0.0.1:$(node_port "$node")")
  done
  (IFS=, && printf 'gcomm://%s\n' "${addresses[*]}")
}

# start_node NODE [OPTION...]: starts node NODE with its files in $server/nodeNODE; durability
# off, as the single server's (mariadb_test.sh), and a smaller buffer pool, as three run at
# once. Node loss is noticed within a few seconds, not the default 15. A statement that the
# cluster's DDL ends as a deadlock is not run again by the server (wsrep_retry_autocommit 0),
# so that the load must do it.
start_node() {
  local node=$1 dir=$server/node$1
  shift
  local port
  port=$(node_port "$node")
  run_mariadbd "$dir" "$(node_socket "$node")" --innodb-buffer-pool-size=256M \
    --innodb-log-file-size=256M --max-connections=300 --binlog-format=ROW \
    --innodb-autoinc-lock-mode=2 --wsrep-on=ON --wsrep-provider="$galera_provider" \
    --wsrep-cluster-address="$(cluster_address)" --wsrep-cluster-name=tpccgen-test \
    --wsrep-node-name="node$node" --wsrep-node-address="127.0.0.1:$port" \
    --wsrep-slave-threads=4 --wsrep-retry-autocommit=0 --wsrep-sst-method=rsync \
    --wsrep-sst-receive-address="127.0.0.1:$((port + 2))" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$port;ist.recv_addr=127.0.0.1:$((port + 1));gcache.size=128M;evs.keepalive_period=PT0.5S;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT4S;evs.inactive_check_period=PT0.5S" \
    "$@"
}

# wait_node NODE: waits until node NODE is synced with the cluster, for a minute at most.
wait_node() {
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    [[ $(node_client "$1" -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null) == *Synced ]] &&
      return 0
    sleep 0.1
  done
  cat "$server/node$1/error.log" >&2
  fail "Galera node $1 did not join the cluster"
  exit 1
}

# kill_node NODE: kills node NODE at once (and what it started), as a crash.
kill_node() {
  local pid_file=$server/node$1/pid pid tries
  [[ -f $pid_file ]] || return 0
  pid=$(<"$pid_file")
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  for ((tries = 0; tries < 300; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$pid_file"
}

# The first node makes the cluster; each of the others joins it in turn, its data copied from
# a node already in it (rsync), which gives one at a time.
db_start() {
  make_server_dir mysql
  printf '%s\n' "$cluster_nodes" >"$server/nodes"
  free_port_base >"$server/ports" || { fail "no free ports for the cluster"; exit 1; }
  local node
  for ((node = 2; node <= cluster_nodes; node++)); do
    as_owner "$server" mkdir -p "$server/node$node/tmp" "$server/node$node/data"
  done
  install_server "$server/node1" "$(node_socket 1)"
  start_node 1 --wsrep-new-cluster
  wait_node 1
  for ((node = 2; node <= cluster_nodes; node++)); do
    start_node "$node"
    wait_node "$node"
  done
}

# The nodes' files are removed next: they are killed.
db_stop() {
  local node
  [[ -f $server/nodes ]] || return 0
  for ((node = 1; node <= $(<"$server/nodes"); node++)); do kill_node "$node"; done
}

db_kill_server() { kill_node 1; }

# verify_on_nodes NAME OPTION...: --verify of database NAME through every node of the cluster,
# with the options of the load (its W, seed, shard).
verify_on_nodes() {
  local name=$1 node output
  shift
  for ((node = 1; node <= $(<"$server/nodes"); node++)); do
    output=$("$tpccgen" -q -s "$seed" --now "$now" --load "$(node_target "$node" "$name")" --verify \
      "$@" 2>&1) || fail "$name: --verify through node $node: $output"
  done
}


# The whole run through one node: every node holds its rows.
case_whole() {
  local output
  db_create whole_load
  output=$(direct_load whole_load -j 4 2>&1) ||
    { fail "the load through node 1 failed: $output"; return 0; }
  verify_on_nodes whole_load -w "$warehouses"
}

# Shards through every node at once, each node's rows step right after the create step through
# node 1, then the keys step through the last node right after the rows: it finds every
# shard's rows, and every node holds the whole run's.
case_sharded() {
  local node count pids=() pid
  count=$(<"$server/nodes")
  db_create sharded
  "$tpccgen" -q -w "$count" -s "$seed" --now "$now" --load "$(db_target sharded)" --load-step create ||
    { fail "the create step failed"; return 0; }
  for ((node = 1; node <= count; node++)); do
    "$tpccgen" -q -w "$count" -s "$seed" --now "$now" --shard "$node/$count" -j 4 \
      --load "$(node_target "$node" sharded)" --load-step rows >"$work/rows$node.out" 2>&1 &
    pids+=($!)
  done
  for ((node = 1; node <= count; node++)); do
    wait "${pids[node - 1]}" || fail "the rows of shard $node/$count: $(<"$work/rows$node.out")"
  done
  "$tpccgen" -q -w "$count" -j 4 --load "$(node_target "$count" sharded)" --load-step keys ||
    { fail "the keys step through node $count failed"; return 0; }
  verify_on_nodes sharded -w "$count"
}

# The load lock holds across the cluster: while a load runs through node 1, a create step
# through node 2 and a whole load through node 3 are refused, naming who holds it, and the
# running load ends as if it were alone; a rows step through node 2 is refused while it holds
# the lock.
case_concurrent_loads() {
  local status=0
  db_create busy
  # Eight warehouses on one job, one warehouse a range: long enough for the others to try while
  # it runs on a quiet machine too.
  "$tpccgen" -q -w 8 -s "$seed" --now "$now" --load "$(db_target busy)" -j 1 --load-range 1 \
    >"$work/first.out" 2>&1 &
  loading_pid=$!
  wait_for_load busy "$loading_pid"
  local holder host
  host=$(hostname)
  holder="\\(pid [0-9]+ on host $host, through node node1, last seen [0-9.]+ s ago\\)"
  # The three at once, each one's failures in a file: an attempt that finds the load's beat
  # late (it stalls while the cluster's commits and DDL run) watches it for a few seconds
  # before it is refused, and one after another they could outlast the load.
  expect_load_failure "a create step through node 2 during a load through node 1" \
    "busy: another load into this database is running $holder" \
    "$tpccgen" -q -w 1 -s "$seed" --now "$now" --load "$(node_target 2 busy)" --load-step create \
    2>"$work/attempt.1" &
  local attempts=($!)
  expect_load_failure "a whole load through node 3 during it" \
    "busy: another load into this database is running $holder" \
    "$tpccgen" -q -w 1 --load "$(node_target 3 busy)" 2>"$work/attempt.2" &
  attempts+=($!)
  expect_load_failure "a rows step through node 2 during it" \
    "busy: a load into this database is creating its tables $holder" \
    direct_load_with busy 8 "$seed" --load "$(node_target 2 busy)" --load-step rows \
    2>"$work/attempt.3" &
  attempts+=($!)
  wait "${attempts[@]}"
  local attempt
  for attempt in "$work"/attempt.*; do
    [[ -s $attempt ]] || continue
    cat "$attempt" >&2
    failures=$((failures + $(grep -c '^FAIL: ' "$attempt")))
  done
  wait "$loading_pid" || status=$?
  ((status == 0)) || fail "the load through node 1 failed: $(<"$work/first.out")"
  verify_on_nodes busy -w 8
}

# A node lost mid-load (a cluster of the case's own): the load through it fails keeping the
# staging area; the same command with --resume through another node takes over the lock of
# the load that was lost, sends only what the record lacks, and every node holds the whole
# run, the lost node too once it is back.
case_node_loss() {
  own_server
  local count=4 pid status=0 tries output
  db_create lost
  "$tpccgen" -q -w "$count" -s "$seed" --now "$now" --load "$(node_target 3 lost)" \
    --load-range 1 -j 2 --reconnect-wait 0 >/dev/null 2>"$work/lost.err" &
  pid=$!
  for ((tries = 0; tries < 3000; tries++)); do
    (($(node_client 3 -e "SELECT count(*) FROM lost_tpccgen_staging.tpccgen_load_ranges" \
      2>/dev/null || echo 0) > 0)) && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill_node 3
  note "killed node 3 mid-load"
  wait "$pid" || status=$?
  [[ $status == 1 && $(<"$work/lost.err") == *'the staging area is kept'* ]] ||
    fail "the load through the lost node ended with $status: $(<"$work/lost.err")"
  # As an operator would: the resume once the cluster has seen node 3 go, which holds the
  # others' writes until then.
  for ((tries = 0; tries < 300; tries++)); do
    [[ $(node_client 1 -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | cut -f2) == 2 ]] && break
    sleep 0.1
  done
  output=$("$tpccgen" -w "$count" -s "$seed" --now "$now" --load "$(node_target 1 lost)" \
    --load-range 1 -j 2 --resume 2>&1) || fail "the resume through node 1 failed: $output"
  [[ $output =~ resume:\ ([0-9]+)\ ranges && ${BASH_REMATCH[1]} -gt 0 ]] ||
    fail "the resume found no range in: $output"
  note "resumed through node 1"
  start_node 3
  wait_node 3
  verify_on_nodes lost -w "$count"
}

# A cluster whose write-sets may hold few rows, or few bytes (the limits are global: the case
# has a node of its own): a load whose ranges do not fit the transactions of their sessions is
# refused before anything is made, naming the table, the limit and the --load-range that
# fits; with that range every transaction fits, the item table's too, which no range splits.
case_write_set_limits() {
  cluster_nodes=1 own_server
  local entry setting jobs message output
  for entry in \
    "wsrep_max_ws_rows = 100000|15|order_line: a range of 2 warehouses' rows \(about 600,000 rows, [0-9]+ MB\) does not fit the transactions of its [0-9]+ sessions under the server's wsrep_max_ws_rows of 100,000: --load-range 1 fits" \
    "wsrep_max_ws_size = 16777216|8|stock: a range of 2 warehouses' rows \(about 200,000 rows, [0-9]+ MB\) does not fit the transactions of its [0-9]+ sessions under the server's wsrep_max_ws_size of 16,777,216 bytes: --load-range 1 fits"; do
    IFS='|' read -r setting jobs message <<<"$entry"
    client -e "SET GLOBAL wsrep_max_ws_rows = DEFAULT, GLOBAL wsrep_max_ws_size = DEFAULT;
               SET GLOBAL $setting"
    db_create limited
    expect_load_failure "a load under $setting" "$message" direct_load limited -j "$jobs"
    db_is_clean limited || fail "a load refused under $setting left something behind"
    output=$(direct_load limited -j "$jobs" --load-range 1 2>&1) ||
      fail "the load under $setting with --load-range 1: $output"
    verify_on_nodes limited -w "$warehouses"
    client -e "DROP DATABASE limited"
  done
}

# A server that takes no table without a primary key (the settings are global: the case has
# a node of its own): the basic rules' tables all have one, and load; the benchmark
# population's history has none, and its load is refused before anything is made, naming the
# table and the setting.
case_required_primary_key() {
  cluster_nodes=1 own_server
  local setting output
  for setting in "wsrep_mode = 'REQUIRED_PRIMARY_KEY'|wsrep_mode holds REQUIRED_PRIMARY_KEY" \
    "innodb_force_primary_key = ON|innodb_force_primary_key is ON"; do
    client -e "SET GLOBAL wsrep_mode = DEFAULT, GLOBAL innodb_force_primary_key = DEFAULT;
               SET GLOBAL ${setting%%|*}"
    db_create keyed
    output=$(direct_load keyed 2>&1) || fail "the basic rules' load under ${setting%%|*}: $output"
    db_create keyed_tpcc
    expect_load_failure "the tpcc rules' load under ${setting%%|*}" \
      "create: the server takes no table without a primary key \(${setting#*|}\), and history has none" \
      direct_load keyed_tpcc --rules tpcc
    db_is_clean keyed_tpcc || fail "a load refused under ${setting%%|*} left something behind"
    client -e "DROP DATABASE keyed; DROP DATABASE keyed_tpcc"
  done
}

[[ ${BASH_SOURCE[0]} != "$0" ]] || run_database_test
