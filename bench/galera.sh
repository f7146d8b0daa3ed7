#!/usr/bin/env bash
# Benchmark of the direct load into a MariaDB Galera cluster against a single MariaDB server of
# the same settings, in one run on one machine: W warehouses through one node of a three-node
# cluster; the same as three shards through the three nodes at once (the create step through
# node 1, the rows steps side by side, the keys step through node 3, timed together); and into
# a single server with the nodes' settings but no replication. It reports the median wall time
# of each and its ratio to the single server's, and what the load does to the cluster's other
# writers: the longest wait between the commits of single-row writes into another database
# through node 2, one every 10 ms, alone and while a load runs through node 1. The servers are those of the database tests
# (tests/db/galera_test.sh, whose functions it uses): on Unix sockets, the nodes talking over
# 127.0.0.1, durability off.
#
# Usage: bench/galera.sh [-p PROGRAM] [-w W] [-r N]
set -euo pipefail
export LC_ALL=C TZ=UTC

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
program=$repo/build/tpccgen
count=8
repeat=1
while (($#)); do
  case $1 in
    -p | --program) program=$2; shift 2 ;;
    -w | --warehouses) count=$2; shift 2 ;;
    -r | --repeat) repeat=$2; shift 2 ;;
    -h | --help) sed -n '11p' "${BASH_SOURCE[0]}" | cut -c3-; exit 0 ;;
    *) sed -n '11p' "${BASH_SOURCE[0]}" | cut -c3- >&2; exit 2 ;;
  esac
done
[[ -x $program ]] || { echo "bench/galera.sh: $program: no such executable" >&2; exit 1; }
program=$(realpath -- "$program")

bench_state=$(mktemp -d "${TMPDIR:-/tmp}/tpccgen-bench-galera.XXXXXX")
# shellcheck source=tests/db/galera_test.sh
source "$repo/tests/db/galera_test.sh" "$program" "$repo" "$bench_state" bench
single=$bench_state/single
cluster=$bench_state/cluster

finish() {
  if [[ -f $single/server/pid ]]; then kill -KILL "$(<"$single/server/pid")" 2>/dev/null || true; fi
  if [[ -d $cluster/server ]]; then stop_server "$cluster/server"; fi
  rm -rf "$bench_state"
}
trap finish EXIT

# The single server: a node's options (start_node), replication off.
server=$single/server
make_server_dir mysql
single_socket=$sockets/socket
install_server "$server" "$single_socket"
run_mariadbd "$server" "$single_socket" --innodb-buffer-pool-size=256M \
  --innodb-log-file-size=256M --max-connections=300 --binlog-format=ROW \
  --innodb-autoinc-lock-mode=2
for ((tries = 0; tries < 600; tries++)); do
  mariadb --socket="$single_socket" -e 'SELECT 1' >/dev/null 2>&1 && break
  sleep 0.1
done
server=$cluster/server
cluster_nodes=3 db_start

# seconds_of COMMAND...: its wall seconds.
seconds_of() {
  local t0=$EPOCHREALTIME
  "$@" >"$bench_state/last.out" 2>&1 || { cat "$bench_state/last.out" >&2; exit 1; }
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
load() { "$tpccgen" -q -w "$count" -s 42 --now '2024-01-01 12:00:00' "$@"; }
fresh() { mariadb --socket="$1" -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench"; }
single_target="mysql://root@localhost/bench?socket=$single_socket"

# The shards through the three nodes at once, between a create and a keys step.
sharded() {
  local node pids=() status=0
  load --load "$(node_target 1 bench)" --load-step create
  for node in 1 2 3; do
    load --shard "$node/3" --load "$(node_target "$node" bench)" --load-step rows &
    pids+=($!)
  done
  for node in 1 2 3; do wait "${pids[node - 1]}" || status=1; done
  ((status == 0)) && load --load "$(node_target 3 bench)" --load-step keys
}

# other_writes FLAG: single-row writes into another database through node 2, one every 10 ms,
# while the file FLAG exists; prints the longest time between two of their commits, in ms.
other_writes() {
  node_client 2 -e "CREATE DATABASE IF NOT EXISTS others;
                    CREATE TABLE IF NOT EXISTS others.t (id INT AUTO_INCREMENT PRIMARY KEY)"
  while [[ -e $1 ]]; do
    echo "INSERT INTO others.t VALUES (NULL); SELECT SYSDATE(6);"
    sleep 0.01
  done | node_client 2 | awk -F'[ :]' '{ t = $2 * 3600 + $3 * 60 + $4 }
    NR > 1 && t - last > most { most = t - last } { last = t } END { printf "%.0f", most * 1000 }'
}
# writes_around SECONDS|COMMAND...: the longest wait of the other writes during SECONDS of
# nothing, or during COMMAND.
writes_around() {
  local flag=$bench_state/writing longest
  touch "$flag"
  other_writes "$flag" >"$bench_state/longest" &
  local writer=$!
  if [[ $1 =~ ^[0-9]+$ ]]; then sleep "$1"; else "$@" >/dev/null; fi
  rm -f "$flag"
  wait "$writer"
  cat "$bench_state/longest"
}

single_times=() node_times=() shard_times=()
for ((round = 1; round <= repeat; round++)); do
  fresh "$single_socket"
  single_times+=("$(seconds_of load --load "$single_target")")
  fresh "$(node_socket 1)"
  node_times+=("$(seconds_of load --load "$(node_target 1 bench)")")
  fresh "$(node_socket 1)"
  shard_times+=("$(seconds_of sharded)")
done
quiet_wait=$(writes_around 3)
fresh "$(node_socket 1)"
load_wait=$(writes_around load --load "$(node_target 1 bench)")
single_s=$(median "${single_times[@]}")
printf '%-28s %3s %9s %7s\n' load W seconds ratio
for entry in "single server:$single_s" "one node of three:$(median "${node_times[@]}")" \
  "3 shards through 3 nodes:$(median "${shard_times[@]}")"; do
  printf '%-28s %3s %9s %7.2f\n' "${entry%%:*}" "$count" "${entry#*:}" \
    "$(awk -v a="${entry#*:}" -v b="$single_s" 'BEGIN { print a / b }')"
done
printf 'other writers (node 2, another database): longest wait %s ms alone, %s ms during a load\n' \
  "$quiet_wait" "$load_wait"
