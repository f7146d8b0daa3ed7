#!/usr/bin/env bash
# The direct load into a throwaway MariaDB server (the hooks of mariadb_test.sh) at its edges:
# passwords that must never show, in a message, the -v line or the process's arguments; a
# replace that cannot drop the old tables, which must then stay; a database name that is not
# ASCII; a user with few connections; shards' rows steps at once on a server of few
# connections.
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
             GRANT ALL ON owned_tpccgen_staging.* TO loader@localhost;
             GRANT ALL ON owned_tpccgen_old.* TO loader@localhost" ||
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

# The old tables are referenced by a foreign key of a table of the user's: dropping them fails,
# and the load with them, which must leave them in place, not drop them and then fail to put
# the new ones there. Once the reference is gone, the new tables replace them.
case_replace_of_referenced_tables() {
  local before
  db_create referenced
  "$tpccgen" -q -w 1 -s 3 --load "$(db_target referenced)" || fail "the first load of referenced failed"
  client -D referenced -e "CREATE INDEX w_name_idx ON warehouse(w_name);
    CREATE TABLE my_notes(id INT PRIMARY KEY, wname VARCHAR(10) CHARACTER SET ascii,
                          FOREIGN KEY(wname) REFERENCES warehouse(w_name)) ENGINE=InnoDB"
  before=$(table_counts referenced; db_query referenced "SELECT w_name FROM warehouse")
  expect_load_failure "a replace of referenced tables" \
    'move into referenced: .*my_notes' "$tpccgen" -q -w 1 -s 4 --replace --load "$(db_target referenced)"
  [[ $(table_counts referenced; db_query referenced "SELECT w_name FROM warehouse") == "$before" ]] ||
    fail "a replace that failed did not leave the old tables as they were"
  client -D referenced -e "DROP TABLE my_notes"
  "$tpccgen" -q -w 1 -s 4 --replace --load "$(db_target referenced)" ||
    fail "the replace without the reference failed"
  [[ $(db_query referenced "SELECT w_name FROM warehouse") != "$(tail -n 1 <<<"$before")" ]] ||
    fail "the replace left the old warehouse in place"
  [[ $(client -e "SELECT count(*) FROM information_schema.schemata
                  WHERE schema_name LIKE 'referenced\_tpccgen\_%'") == 0 ]] ||
    fail "the replace left the staging database or the old tables"
}

# A database whose name is not ASCII: the target spells it in %-escaped UTF-8.
case_non_ascii_name() {
  client -e 'CREATE DATABASE `tést`'
  "$tpccgen" -q -w 1 --load "mysql://root@localhost/t%C3%A9st?socket=$sockets/socket" ||
    fail "the load into tést failed"
  [[ $(client -D tést -e "SELECT count(*) FROM warehouse") == 1 ]] || fail "tést holds no warehouse"
}

# A user with MAX_USER_CONNECTIONS 3: the tables share the two sessions beside the load's own,
# run whole and in steps; with 1, the load fails before it creates anything, saying why.
case_few_connections() {
  client -e "CREATE USER few@localhost WITH MAX_USER_CONNECTIONS 3;
             CREATE DATABASE few; GRANT ALL ON few.* TO few@localhost;
             GRANT ALL ON few_tpccgen_staging.* TO few@localhost;
             GRANT ALL ON few_tpccgen_old.* TO few@localhost" ||
    { fail "could not make the user few"; return; }
  local target="mysql://few@localhost/few?socket=$sockets/socket" step
  "$tpccgen" -q -w 1 -j 15 --load "$target" || fail "the load with 3 connections failed"
  for step in create rows keys; do
    "$tpccgen" -q -w 1 -j 15 -s "$seed" --now "$now" --replace --load-step "$step" --load "$target" ||
      fail "the $step step with 3 connections failed"
  done
  [[ $(db_query few "SELECT count(*) FROM stock") == 100000 ]] ||
    fail "the load with 3 connections did not load"
  client -e "ALTER USER few@localhost WITH MAX_USER_CONNECTIONS 1; CREATE DATABASE few_one;
             GRANT ALL ON few_one.* TO few@localhost"
  expect_load_failure "a user with 1 connection" \
    "connect: the load needs 2 connections, .* but has only this one: the user's MAX_USER_CONNECTIONS is 1, with 1 in use" \
    "$tpccgen" -q -w 1 --load "mysql://few@localhost/few_one?socket=$sockets/socket"
  db_is_clean few_one || fail "the load with 1 connection left something behind"
}

# A load killed while its keys step's ALTER TABLEs run: they go on on the server without their
# client. The same command with --resume, run at once, ends them before its own ALTERs run and
# ends with the seed's rows and every key; the two ALTERs of one table would meet otherwise.
# Six warehouses, so that an ALTER runs long enough to be caught running.
case_resume_after_killed_keys() {
  db_create orphaned
  local options=(-w 6 -s "$seed" --now "$now" --load "$(db_target orphaned)" -j 4) pid tries
  local status=0
  "$tpccgen" "${options[@]}" >"$work/orphaned.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 6000; tries++)); do
    [[ $(client -e "SELECT count(*) FROM information_schema.processlist
                    WHERE db = 'orphaned_tpccgen_staging' AND info LIKE 'ALTER TABLE%'
                    AND time_ms > 200") == 0 ]] || break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  ((status == 137)) || fail "the load to kill ended with $status first: $(<"$work/orphaned.out")"
  "$tpccgen" -q "${options[@]}" --resume ||
    { fail "the load resumed at once after its keys step was killed failed"; return; }
  "$tpccgen" -q "${options[@]}" --verify || fail "the resumed load does not hold the seed's rows"
  local keys="SELECT constraint_name FROM information_schema.table_constraints
              WHERE table_schema = DATABASE() ORDER BY constraint_name"
  [[ $(db_query orphaned "$keys") == "$(db_query whole "$keys")" ]] ||
    fail "the resumed load's keys are not the reference load's"
}

# Eight shards' rows steps at once on a server of 24 connections (load_shards_at_once).
case_shards_at_once() {
  own_server
  client -e "SET GLOBAL max_connections = 24"
  db_create shards
  load_shards_at_once shards "$(db_target shards)"
}

run_database_test
