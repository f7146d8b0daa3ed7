#!/usr/bin/env bash
# Benchmark of the direct load (tpccgen --load) against the project's load scripts on the files
# of the same run, in one run on one machine and one server's settings.
#
# For every W it generates the files once (-s 42, pinned clock), then, round after round, loads
# them into a fresh database with scripts/load-postgresql (load-sqlite, load-mysql), and loads
# the same data with tpccgen --load; it reports the median wall time of each and their ratio,
# the peak RSS of the direct load, and where the direct load's time went (its create, rows and
# keys lines); for PostgreSQL also a direct load into partitioned tables (--partitions, a line
# "postgresql-partitioned" with its ratio to the same script load); with --verify, also the time of tpccgen --verify on the database the direct load
# made, and its ratio to the direct load's. For PostgreSQL and MariaDB also the floor: the same
# rows as CSV chunks, as many side by side as the direct load's sessions (bench/load-floor.sh),
# into the schema's tables without keys (PostgreSQL) or with their primary keys only (MariaDB,
# as InnoDB stores rows in them), no key built after; every load line gives its ratio to it
# (x_floor); with -b, another build's direct loads in the same rounds. With --shards N it
# times, in place of all that, a PostgreSQL load of each W by one process with -j JOBS against
# the same load in steps as many machines run it: the create step, N rows steps started at once
# with JOBS/N jobs each (one shard each), then the keys step with JOBS, and prints their ratio.
# The servers are throwaway ones on a Unix socket in the scratch directory, with
# their default settings but durability off for both sides alike: PostgreSQL with fsync off,
# MariaDB with the redo log written but not flushed at each commit and no doublewrite buffer
# (and TPCCGEN_BENCH_MYSQL_OPTIONS, if set, as more server options).
#
# Usage: bench/load.sh [-p PROGRAM] [-w LIST] [-r N] [-d DIR] [--databases LIST]
#                      [--partitions COUNT] [--verify] [--no-floor] [-b PROGRAM]
#                      [--shards N [-j JOBS]]
set -euo pipefail
export LC_ALL=C TZ=UTC

usage() {
  cat <<'EOF'
Usage: bench/load.sh [options]
  -p, --program PATH     tpccgen binary [default: ./build/tpccgen]
  -w, --warehouses LIST  comma-separated warehouse counts [default: 20]
  -r, --repeat N         rounds; medians are reported [default: 1]
  -d, --scratch DIR      where the files, the cluster and SQLite databases go [default: bench/]
      --databases LIST   postgresql, sqlite, mysql (a MariaDB server)
                         [default: postgresql,sqlite]
      --partitions COUNT the partitioned PostgreSQL load's --partitions: a number, auto, or
                         none to leave that load out [default: auto]
      --verify           after each direct load, time tpccgen --verify on what it loaded
      --no-floor         leave the floor out (no chunks are written)
  -b, --baseline PATH    another tpccgen build whose direct loads (PostgreSQL's, MariaDB's)
                         run in the same rounds, right after this one's, on lines "(baseline)"
      --shards N         instead: PostgreSQL, one process's load against N rows steps at once
  -j, --jobs JOBS        with --shards: the jobs of the one process, and of the N rows steps
                         together [default: 16]
EOF
}

die() {
  printf 'bench/load.sh: %s\n' "$*" >&2
  exit 1
}

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
program=$repo/build/tpccgen
warehouses=20
repeat=1
scratch_parent=$repo/bench
databases=postgresql,sqlite
verify=0
partitions=auto
floor=1
baseline=
shards=0
jobs=16
while (($#)); do
  case $1 in
    -p | --program) program=$2; shift 2 ;;
    -w | --warehouses) warehouses=$2; shift 2 ;;
    -r | --repeat) repeat=$2; shift 2 ;;
    -d | --scratch) scratch_parent=$2; shift 2 ;;
    --databases) databases=$2; shift 2 ;;
    --partitions) partitions=$2; shift 2 ;;
    --verify) verify=1; shift ;;
    --no-floor) floor=0; shift ;;
    -b | --baseline) baseline=$2; shift 2 ;;
    --shards) shards=$2; shift 2 ;;
    -j | --jobs) jobs=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
[[ -x $program ]] || die "$program: no such executable"
program=$(realpath -- "$program")
if [[ -n $baseline ]]; then
  [[ -x $baseline ]] || die "$baseline: no such executable"
  baseline=$(realpath -- "$baseline")
fi
[[ -x /usr/bin/time ]] || die "/usr/bin/time: missing (apt-get install -y time)"
pg_bin=${TPCCGEN_BENCH_PG_BIN:-/usr/lib/postgresql/15/bin}
mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)

scratch=$(mktemp -d -- "$scratch_parent/.load-scratch.XXXXXX")
# Each server owns its own directory in it, and passes through the scratch directory to reach
# it; the files and the SQLite databases stay the caller's.
chmod 711 "$scratch"
server=
my_server=
cleanup() {
  if [[ -n $server && -f $server/data/postmaster.pid ]]; then
    as_owner "$pg_bin/pg_ctl" --pgdata="$server/data" --mode=fast --wait stop >/dev/null 2>&1 || true
  fi
  if [[ -n $my_server && -f $my_server/pid ]]; then
    local pid waited
    pid=$(<"$my_server/pid")
    mariadb-admin shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    for ((waited = 0; waited < 600; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -rf -- "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT

# The servers refuse to run as root: as root, they run as postgres or mysql (the clients as
# they are).
as_owner() {
  if ((EUID == 0)); then runuser -u postgres -- "$@"; else "$@"; fi
}
as_mysql() {
  if ((EUID == 0)); then runuser -u mysql -- "$@"; else "$@"; fi
}

start_postgresql() {
  server=$scratch/postgresql
  mkdir -p "$server"
  ((EUID != 0)) || chown postgres "$server"
  as_owner "$pg_bin/initdb" --pgdata="$server/data" --username=postgres --auth=trust \
    --encoding=UTF8 --locale=C --no-sync >/dev/null
  as_owner "$pg_bin/pg_ctl" --pgdata="$server/data" --log="$server/log" --wait \
    --options="-c listen_addresses='' -k $server -c fsync=off -c max_connections=100" \
    start >/dev/null
  export PGHOST=$server PGUSER=postgres PGDATABASE=postgres
}

start_mysql() {
  my_server=$scratch/mysql
  mkdir -p "$my_server/home"
  ((EUID != 0)) || chown mysql "$my_server"
  as_mysql mariadb-install-db --no-defaults --datadir="$my_server/data" \
    --auth-root-authentication-method=normal --skip-test-db >"$my_server/install.log" 2>&1 ||
    { cat "$my_server/install.log" >&2; die "mariadb-install-db failed"; }
  local options
  read -ra options <<<"${TPCCGEN_BENCH_MYSQL_OPTIONS:-}"
  as_mysql setsid "$mariadbd" --no-defaults --datadir="$my_server/data" \
    --socket="$my_server/socket" --skip-networking --pid-file="$my_server/pid" \
    --log-error="$my_server/error.log" --local-infile=1 --innodb-flush-log-at-trx-commit=0 \
    --innodb-doublewrite=0 "${options[@]}" </dev/null >/dev/null 2>&1 &
  # The clients (the script's and tpccgen) read the socket and the user from ~/.my.cnf.
  export HOME=$my_server/home MYSQL=mariadb
  printf '[client]\nsocket=%s\nuser=root\n' "$my_server/socket" >"$HOME/.my.cnf"
  unset MYSQL_HOST MYSQL_TCP_PORT MYSQL_UNIX_PORT MYSQL_PWD
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    mariadb-admin --silent ping >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$my_server/error.log" >&2
  die "the MariaDB server did not start"
}

# seconds_of COMMAND...: runs it, prints its wall seconds; its output goes to $scratch/last.out
# and GNU time's report to $scratch/last.time.
seconds_of() {
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -v -o "$scratch/last.time" "$@" >"$scratch/last.out" 2>&1 ||
    { cat "$scratch/last.out" >&2; die "failed: $*"; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

peak_rss_mb() {
  awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$scratch/last.time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

fresh_pg_database() {
  psql -X -q -c "DROP DATABASE IF EXISTS bench" -c "CREATE DATABASE bench"
}

fresh_my_database() {
  mariadb -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench"
}

# The floor's sessions: as many as the direct load's, which takes one per job by default.
floor_sessions=$(nproc)

# make_chunks FILES CHUNKS: each table file of FILES split into floor_sessions headerless chunks.
make_chunks() {
  local table
  mkdir -p "$2"
  for table in warehouse district item stock customer history orders new_orders order_line; do
    split -n "l/$floor_sessions" -d -a 3 "$1/$table.csv" "$2/$table."
    sed -i 1d "$2/$table.000"
  done
}

# floor_time DATABASE CHUNKS: the floor's seconds into a fresh database with the schema's tables.
floor_time() {
  case $1 in
    postgresql)
      fresh_pg_database
      psql -X -q -v ON_ERROR_STOP=1 -d bench -f "$repo/schema/postgresql.sql" >/dev/null
      seconds_of env PGDATABASE=bench "$repo/bench/load-floor.sh" postgresql "$floor_sessions" "$2"
      ;;
    mysql)
      fresh_my_database
      mariadb -D bench <"$repo/schema/mysql.sql"
      seconds_of env FLOOR_DATABASE=bench "$repo/bench/load-floor.sh" mysql "$floor_sessions" "$2"
      ;;
  esac
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# load_line NAME W SCRIPT_S SECONDS FLOOR_S RSS TEXT: a line of the table; x_floor is "-" where
# the database has no floor.
load_line() {
  local x_floor=-
  [[ -z $5 ]] || x_floor=$(ratio "$4" "$5")
  # sharded_load W: the load in steps, its N rows steps at once, each with JOBS/N jobs.
sharded_load() {
  local w=$1 shard pids=() pid status=0
  local options=(-q -w "$w" -s 42 --now '2024-01-01 12:00:00' --load dbname=bench)
  "$program" "${options[@]}" --load-step create -j "$jobs" || return 1
  for ((shard = 1; shard <= shards; shard++)); do
    "$program" "${options[@]}" --load-step rows --shard "$shard/$shards" -j "$((jobs / shards))" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  ((status == 0)) || return 1
  "$program" "${options[@]}" --load-step keys -j "$jobs"
}

if ((shards > 0)); then
  ((jobs >= shards)) || die "--jobs $jobs: fewer than the $shards shards"
  # The steps run in a shell of their own, under GNU time.
  export -f sharded_load
  export program jobs shards
  printf '%-22s %5s %10s %10s %7s\n' database W one_s shards_s ratio
  start_postgresql
  IFS=, read -ra w_list <<<"$warehouses"
  for w in "${w_list[@]}"; do
    one_times=() shard_times=()
    for ((round = 1; round <= repeat; round++)); do
      fresh_pg_database
      one_times+=("$(seconds_of "$program" -w "$w" -s 42 --now '2024-01-01 12:00:00' \
        --load dbname=bench -j "$jobs")")
      fresh_pg_database
      # shellcheck disable=SC2016 # the function's argument, expanded in its shell
      shard_times+=("$(seconds_of bash -c 'sharded_load "$1"' _ "$w")")
    done
    one=$(median "${one_times[@]}")
    sharded=$(median "${shard_times[@]}")
    printf '%-22s %5s %10s %10s %7.3f\n' "postgresql-$shards-shards" "$w" "$one" "$sharded" \
      "$(awk -v a="$sharded" -v b="$one" 'BEGIN { print a / b }')"
  done
  exit 0
fi

printf '%-33s %5s %10s %10s %7s %8s %8s  %s\n' "$1" "$2" "$3" "$4" "$(ratio "$4" "$3")" \
    "$x_floor" "$6" "$7"
}

printf '%-33s %5s %10s %10s %7s %8s %8s  %s\n' database W script_s direct_s ratio x_floor \
  rss_MB 'direct load steps (last round)'
[[ $verify -eq 0 ]] || printf '%-33s %5s %10s %10s %7s %8s\n' '' '' '' verify_s v/direct rss_MB
IFS=, read -ra w_list <<<"$warehouses"
IFS=, read -ra db_list <<<"$databases"
[[ " ${db_list[*]} " != *" postgresql "* ]] || start_postgresql
[[ " ${db_list[*]} " != *" mysql "* ]] || start_mysql
for w in "${w_list[@]}"; do
  files=$scratch/files-$w
  chunks=$scratch/chunks-$w
  mkdir -p "$files"
  "$program" -q -o "$files" -w "$w" -s 42 --now '2024-01-01 12:00:00'
  [[ $floor -eq 0 ]] || make_chunks "$files" "$chunks"
  for db in "${db_list[@]}"; do
    script_times=() direct_times=() verify_times=() partitioned_times=() floor_times=()
    baseline_times=() baseline_partitioned_times=()
    for ((round = 1; round <= repeat; round++)); do
      if [[ $floor -eq 1 && $db != sqlite ]]; then
        floor_times+=("$(floor_time "$db" "$chunks")")
        floor_rss=$(peak_rss_mb)
      fi
      case $db in
        postgresql)
          fresh_pg_database
          script_times+=("$(seconds_of env PGDATABASE=bench "$repo/scripts/load-postgresql" \
            "$files")")
          fresh_pg_database
          direct_times+=("$(seconds_of "$program" -w "$w" -s 42 \
            --now '2024-01-01 12:00:00' --load "dbname=bench")")
          if [[ $partitions != none ]]; then
            direct_steps=$(grep -E '^(create|rows|keys):' "$scratch/last.out" | tr '\n' ' ')
            direct_rss=$(peak_rss_mb)
            fresh_pg_database
            partitioned_times+=("$(seconds_of "$program" -w "$w" -s 42 \
              --now '2024-01-01 12:00:00' --load "dbname=bench" --partitions "$partitions")")
            partitioned_steps=$(grep -E '^(create|rows|keys):' "$scratch/last.out" | tr '\n' ' ')
            partitioned_rss=$(peak_rss_mb)
          fi
          ;;
        sqlite)
          rm -f "$scratch/script.db" "$scratch/direct.db"
          script_times+=("$(seconds_of "$repo/scripts/load-sqlite" "$scratch/script.db" "$files")")
          direct_times+=("$(seconds_of "$program" -w "$w" -s 42 --now '2024-01-01 12:00:00' \
            --load "sqlite:$scratch/direct.db")")
          ;;
        mysql)
          fresh_my_database
          script_times+=("$(seconds_of "$repo/scripts/load-mysql" -D bench "$files")")
          fresh_my_database
          direct_times+=("$(seconds_of "$program" -w "$w" -s 42 --now '2024-01-01 12:00:00' \
            --load "mysql://localhost/bench")")
          ;;
        *) die "$db: unknown database" ;;
      esac
      rss=$(peak_rss_mb)
      steps=$(grep -E '^(create|rows|keys):' "$scratch/last.out" | tr '\n' ' ')
      if ((${#partitioned_times[@]})); then
        rss=$direct_rss steps=$direct_steps
      fi
      if [[ $verify -eq 1 ]]; then
        # A partitioned load, the last made, is read through its parents.
        case $db in
          postgresql) target=dbname=bench ;;
          sqlite) target=sqlite:$scratch/direct.db ;;
          mysql) target=mysql://localhost/bench ;;
        esac
        verify_times+=("$(seconds_of "$program" -w "$w" -s 42 --now '2024-01-01 12:00:00' \
          --load "$target" --verify)")
        verify_rss=$(peak_rss_mb)
      fi
      if [[ -n $baseline ]]; then
        case $db in
          postgresql)
            fresh_pg_database
            baseline_times+=("$(seconds_of "$baseline" -w "$w" -s 42 \
              --now '2024-01-01 12:00:00' --load "dbname=bench")")
            baseline_rss=$(peak_rss_mb)
            if [[ $partitions != none ]]; then
              fresh_pg_database
              baseline_partitioned_times+=("$(seconds_of "$baseline" -w "$w" -s 42 \
                --now '2024-01-01 12:00:00' --load "dbname=bench" --partitions "$partitions")")
              baseline_partitioned_rss=$(peak_rss_mb)
            fi
            ;;
          mysql)
            fresh_my_database
            baseline_times+=("$(seconds_of "$baseline" -w "$w" -s 42 \
              --now '2024-01-01 12:00:00' --load "mysql://localhost/bench")")
            baseline_rss=$(peak_rss_mb)
            ;;
        esac
      fi
    done
    script=$(median "${script_times[@]}")
    direct=$(median "${direct_times[@]}")
    floored=
    if ((${#floor_times[@]})); then
      floored=$(median "${floor_times[@]}")
      case $db in
        postgresql) how='psql \copy of CSV chunks into keyless tables' ;;
        mysql) how='LOAD DATA LOCAL of CSV chunks into tables with primary keys only' ;;
      esac
      load_line "$db-floor" "$w" "$script" "$floored" "$floored" "$floor_rss" \
        "$floor_sessions sessions: $how"
    fi
    load_line "$db" "$w" "$script" "$direct" "$floored" "$rss" "$steps"
    if ((${#partitioned_times[@]})); then
      parted=$(median "${partitioned_times[@]}")
      load_line "$db-partitioned" "$w" "$script" "$parted" "$floored" "$partitioned_rss" \
        "--partitions $partitions: $partitioned_steps"
    fi
    if ((${#baseline_times[@]})); then
      load_line "$db (baseline)" "$w" "$script" "$(median "${baseline_times[@]}")" "$floored" \
        "$baseline_rss" ""
    fi
    if ((${#baseline_partitioned_times[@]})); then
      load_line "$db-partitioned (baseline)" "$w" "$script" \
        "$(median "${baseline_partitioned_times[@]}")" "$floored" "$baseline_partitioned_rss" ""
    fi
    if [[ $verify -eq 1 ]]; then
      verified=$(median "${verify_times[@]}")
      printf '%-33s %5s %10s %10s %7.3f %8s\n' "$db" "$w" '' "$verified" \
        "$(ratio "$verified" "$direct")" "$verify_rss"
    fi
  done
  rm -rf -- "$files" "$chunks"
done
