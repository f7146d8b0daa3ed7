#!/usr/bin/env bash
# The direct load into a throwaway MariaDB server (the hooks of mariadb_test.sh) at its edges:
# passwords that must never show, in a message, the -v line or the process's arguments.
#
# Usage: mariadb_edges_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/mariadb_test.sh
source "$(dirname "$0")/mariadb_test.sh"

# Parts of one password; no output may hold any of them.
readonly secret_parts=(Sekr3t Q9zx)

case_hidden_passwords() {
  own_server
  local secret=${secret_parts[0]}/${secret_parts[1]}
  client -e "CREATE USER loader@localhost IDENTIFIED BY '$secret'; CREATE DATABASE owned;
             GRANT ALL ON owned.* TO loader@localhost;
             GRANT ALL ON owned_tpccgen_staging.* TO loader@localhost" ||
    { fail "could not make the user loader"; return; }
  # A '/' in the password, as a user types it: the -v line leaves it out, and the process's
  # arguments lose it once read.
  local target="mysql://loader:$secret@localhost/owned?socket=$sockets/socket" pid part tries
  local arguments= output
  "$tpccgen" -w 1 -j 2 -v --load "$target" >"$work/password.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 400; tries++)); do
    [[ $(client -e "SELECT count(*) FROM information_schema.processlist WHERE user = 'loader'") == 0 ]] ||
      break
    sleep 0.02
  done
  arguments=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || true
  wait "$pid" || fail "the load with a '/' in the password failed: $(<"$work/password.out")"
  output=$(<"$work/password.out")
  [[ $output == *'--load '* ]] || fail "the load printed no -v line: $output"
  for part in "${secret_parts[@]}"; do
    [[ $output != *"$part"* ]] || fail "a part of the password was shown: $output"
    [[ $arguments == *--load* && $arguments != *"$part"* ]] ||
      fail "the password is readable in the arguments of the running load: $arguments"
  done
}

run_database_test
