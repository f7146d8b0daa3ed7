#!/usr/bin/env bash
# The floor of a load, for bench/load.sh: the rows of one tpccgen run, split into chunks, sent
# by SESSIONS clients side by side into tables that exist already, with no key built after.
#
# Usage: bench/load-floor.sh postgresql|mysql SESSIONS CHUNKS
#
# CHUNKS holds, per table, SESSIONS headerless CSV chunks TABLE.000, TABLE.001, ... (split -n
# l/SESSIONS -d -a 3). Client i sends chunk i of every table on one connection, one statement
# per chunk: psql's \copy, or the mariadb client's LOAD DATA LOCAL INFILE. Client i starts at
# the i-th table, so that the clients spread over the tables rather than all extending one.
# The connection is the clients' own: PG* variables and PGDATABASE, or ~/.my.cnf and
# FLOOR_DATABASE for mariadb. Exits non-zero when any client fails.
set -euo pipefail

tables=(warehouse district item stock customer history orders new_orders order_line)

[[ $# -eq 3 ]] || { echo "usage: $0 postgresql|mysql SESSIONS CHUNKS" >&2; exit 2; }
database=$1 sessions=$2 chunks=$3
case $chunks in
  *[[:cntrl:]\'\\]*) echo "$0: $chunks: a path with a quote or backslash" >&2; exit 2 ;;
esac

# The statements of client `client`, one per chunk.
statements() {
  local client=$1 i table chunk
  for ((i = 0; i < ${#tables[@]}; i++)); do
    table=${tables[(client + i) % ${#tables[@]}]}
    printf -v chunk '%s/%s.%03d' "$chunks" "$table" "$client"
    case $database in
      postgresql) printf "\\\\copy %s FROM '%s' (FORMAT csv)\n" "$table" "$chunk" ;;
      mysql)
        printf "LOAD DATA LOCAL INFILE '%s' INTO TABLE %s CHARACTER SET ascii" "$chunk" "$table"
        printf " FIELDS TERMINATED BY ',' ESCAPED BY '';\n"
        ;;
    esac
  done
}

client() {
  case $database in
    postgresql) psql -X -q -v ON_ERROR_STOP=1 ;;
    mysql) "${MYSQL:-mariadb}" --local-infile=1 --batch "--database=$FLOOR_DATABASE" ;;
    *) echo "$0: $database: expected postgresql or mysql" >&2; exit 2 ;;
  esac
}

pids=()
for ((client_number = 0; client_number < sessions; client_number++)); do
  statements "$client_number" | client &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
