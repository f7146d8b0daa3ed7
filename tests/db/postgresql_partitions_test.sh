#!/usr/bin/env bash
# The direct load into a throwaway PostgreSQL 15 cluster (the hooks of postgresql_test.sh) with
# --partitions: W = 4 into 3 partitions (an uneven split) run whole and into 2 partitions in
# steps with shards hold the rows as generated, under the keys of an unpartitioned load, which
# hold, the partitions' pages all-visible; a step with other partitions is refused; a key that fails mid-load leaves nothing
# behind.
#
# Usage: postgresql_partitions_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/postgresql_test.sh
source "$(dirname "$0")/postgresql_test.sh"

readonly partitioned_warehouses=4
readonly partitioned_tables=(stock customer history orders new_orders order_line)

# partitioned_load NAME OPTION...: a W = 4 load into NAME.
partitioned_load() {
  local name=$1
  shift
  "$tpccgen" -q -w "$partitioned_warehouses" -s "$seed" --now "$now" -j 4 \
    --load "$(db_target "$name")" "$@"
}

# The constraints of the nine tables as the load leaves them, one per line: table, name,
# definition, whether validated; those the server makes for a partitioned referenced table's
# partitions left out.
constraints_of() {
  db_query "$1" "SELECT c.conrelid::regclass, c.conname, pg_get_constraintdef(c.oid), c.convalidated
                 FROM pg_constraint AS c
                 WHERE c.conrelid IN (SELECT oid FROM pg_class WHERE relname IN
                   ('warehouse', 'district', 'item', 'stock', 'customer', 'history', 'orders',
                    'new_orders', 'order_line'))
                   AND c.conparentid = 0 AND c.contype IN ('p', 'f')
                 ORDER BY 1, 2"
}

# check_partitioned NAME COUNT SPANS: the six tables each in COUNT partitions whose warehouse
# ranges are SPANS ("1-1 2-2 3-4"), the other three plain, nothing left in the staging schema.
check_partitioned() {
  local name=$1 count=$2 spans=$3 table found
  for table in "${partitioned_tables[@]}"; do
    found=$(db_query "$name" "SELECT string_agg(
               regexp_replace(pg_get_expr(c.relpartbound, c.oid),
                 '^FOR VALUES FROM \\((\\d+)\\) TO \\((\\d+)\\)$', '\\1-\\2'), ' '
               ORDER BY c.relname::text COLLATE \"C\")
             FROM pg_inherits AS i JOIN pg_class AS c ON c.oid = i.inhrelid
             WHERE i.inhparent = 'public.$table'::regclass")
    [[ $found == "$spans" ]] ||
      fail "$name: $table's partitions are '$found', expected the ranges '$spans' (upper bound excluded)"
    [[ $(db_query "$name" "SELECT count(*) FROM pg_tables
                           WHERE schemaname = 'public' AND tablename LIKE '${table}_p%'") == "$count" ]] ||
      fail "$name: $table does not have $count partitions in the schema public"
  done
  for table in warehouse district item; do
    [[ $(db_query "$name" "SELECT relkind FROM pg_class WHERE oid = 'public.$table'::regclass") == r ]] ||
      fail "$name: $table is not a plain table"
  done
  [[ $(db_query "$name" "SELECT count(*) FROM pg_namespace WHERE nspname = 'tpccgen_staging'") == 0 ]] ||
    fail "$name: the staging schema is left"
}

# Keys that hold on a partitioned load: a duplicate key and a row without its parent, each
# into a partition through the parent, fail under the key's name.
check_keys_hold() {
  local name=$1 output
  if output=$(db_try "$name" "$(row_stock 1 3)" 2>&1); then
    fail "$name: a second stock row of warehouse 3, item 1 was accepted"
  elif ! grep -q 'duplicate key value violates unique constraint "stock_p' <<<"$output"; then
    fail "$name: a duplicate stock key failed, but not on a partition's key: $output"
  fi
  if output=$(db_try "$name" \
    "UPDATE order_line SET ol_supply_w_id = 5 WHERE ol_w_id = 4 AND ol_d_id = 1 AND ol_o_id = 1 AND ol_number = 1" 2>&1); then
    fail "$name: an order line supplied by warehouse 5, which has no stock, was accepted"
  elif ! grep -Eq "$(db_fk_failure order_line_stock_fkey)" <<<"$output"; then
    fail "$name: an order line without its stock failed for another reason: $output"
  fi
}

# W = 4 into 3 partitions, run whole: the keys of the unpartitioned reference load (whole),
# and --verify reads every row as generated through the parents.
case_partitioned() {
  db_create partitioned_3
  partitioned_load partitioned_3 --partitions 3 ||
    { fail "the load into 3 partitions failed"; return 0; }
  check_partitioned partitioned_3 3 "1-2 2-3 3-5"
  [[ $(constraints_of partitioned_3) == "$(constraints_of whole)" ]] ||
    fail "the keys of the load into 3 partitions differ from the unpartitioned load's:
$(diff <(constraints_of whole) <(constraints_of partitioned_3))"
  check_keys_hold partitioned_3
  # Each partition's rows, streamed alone on one session, went in frozen: every page of it
  # all-visible, as the load's ANALYZE counted them.
  [[ $(db_query partitioned_3 "SELECT count(*) FROM pg_class
         WHERE relkind = 'r' AND relname ~ '_p[0-9]+$' AND relallvisible = relpages
           AND relpages > 0") == 18 ]] ||
    fail "the 18 partitions are not all-visible after the load:
$(db_query partitioned_3 "SELECT relname, relpages, relallvisible FROM pg_class
    WHERE relkind = 'r' AND relname ~ '_p[0-9]+$' ORDER BY 1")"
  local output
  output=$("$tpccgen" -w "$partitioned_warehouses" -s "$seed" --now "$now" \
    --load "$(db_target partitioned_3)" --verify 2>&1) ||
    fail "--verify of the partitioned load failed: $output"
  [[ $(grep -c 'rows as generated$' <<<"$output") == 9 ]] ||
    fail "--verify of the partitioned load did not find every table as generated: $output"
  partitioned_load partitioned_3 --partitions 2 --replace ||
    fail "a load into 2 partitions over a load into 3 with --replace failed"
  check_partitioned partitioned_3 2 "1-3 3-5"
}

# W = 4 into 2 partitions in steps, each shard its warehouses: the rows of the run, all keys in
# force and validated; a rows step with other partitions is refused before any row is sent.
case_partitioned_steps() {
  db_create partitioned_steps
  partitioned_load partitioned_steps --load-step create --partitions 2 ||
    { fail "the create step into 2 partitions failed"; return 0; }
  expect_load_failure "a rows step without the create step's partitions" \
    "rows: staging was created with --partitions 2, this run has no --partitions: every step takes the create step's .*--partitions" \
    partitioned_load partitioned_steps --load-step rows --shard 2/2
  expect_load_failure "a rows step with other partitions" \
    "rows: staging was created with --partitions 2, this run has --partitions 4" \
    partitioned_load partitioned_steps --load-step rows --shard 2/2 --partitions 4
  expect_load_failure "a keys step with other partitions" \
    "keys: staging was created with --partitions 2, this run has --partitions 3" \
    partitioned_load partitioned_steps --load-step keys --partitions 3
  partitioned_load partitioned_steps --load-step rows --shard 2/2 --partitions 2 &&
    partitioned_load partitioned_steps --load-step rows --shard 1/2 --partitions auto &&
    partitioned_load partitioned_steps --load-step keys ||
    { fail "the load into 2 partitions in steps failed"; return 0; }
  check_partitioned partitioned_steps 2 "1-3 3-5"
  local output
  output=$("$tpccgen" -w "$partitioned_warehouses" -s "$seed" --now "$now" \
    --load "$(db_target partitioned_steps)" --verify 2>&1) ||
    fail "--verify of the load in steps failed: $output"
  [[ $(db_query partitioned_steps "SELECT count(*), bool_and(convalidated) FROM pg_constraint
         WHERE conparentid = 0 AND contype IN ('p', 'f') AND conrelid IN
           (SELECT oid FROM pg_class WHERE relnamespace = 'public'::regnamespace
            AND relname NOT LIKE '%\\_p%')") == $'20\tt' ]] ||
    fail "the nine tables do not carry their 9 primary and 11 foreign keys, all validated"
  check_keys_hold partitioned_steps
}

# refuse_statements NAME PATTERN: in NAME, a statement of the keys step whose text is LIKE
# PATTERN fails with "refused by the test" (an event trigger).
refuse_statements() {
  db_try "$1" "CREATE OR REPLACE FUNCTION refuse_key() RETURNS event_trigger LANGUAGE plpgsql AS
    \$\$BEGIN
      IF current_query() LIKE '$2' THEN RAISE EXCEPTION 'refused by the test'; END IF;
    END\$\$" >/dev/null
}

# A partition's key that fails while other partitions still stream stops the load, which
# leaves nothing behind; a load whose keys step failed is resumed once the cause is gone.
case_partitioned_key_fails() {
  local output
  db_create partitioned_fails
  refuse_statements partitioned_fails '%customer_p1_pkey%PRIMARY KEY%' &&
    db_try partitioned_fails \
      "CREATE EVENT TRIGGER refuse_key ON ddl_command_start EXECUTE FUNCTION refuse_key()" ||
    { fail "could not make the event trigger"; return; }
  output=$(partitioned_load partitioned_fails --partitions 2 2>&1) &&
    fail "a load whose partition's key fails succeeded: $output"
  grep -q '^tpccgen: customer_p1_pkey: refused by the test$' <<<"$output" ||
    fail "a partition's key that fails: not the key's message: $output"
  db_is_clean partitioned_fails || fail "a load whose partition's key failed left something behind"

  # In steps, the parent's foreign key fails after its partitions' are built; once allowed,
  # the keys step builds them again.
  refuse_statements partitioned_fails 'ALTER TABLE order_line ADD CONSTRAINT order_line_stock_fkey%'
  partitioned_load partitioned_fails --partitions 2 --load-step create,rows ||
    { fail "the create and rows steps into 2 partitions failed"; return 0; }
  output=$(partitioned_load partitioned_fails --load-step keys 2>&1) &&
    fail "a keys step whose parent's foreign key fails succeeded: $output"
  grep -q '^tpccgen: order_line_stock_fkey: refused by the test$' <<<"$output" ||
    fail "a parent's foreign key that fails: not its message: $output"
  db_try partitioned_fails "DROP EVENT TRIGGER refuse_key"
  # Resumed with auto on other jobs, the load goes on with the record's 2 partitions.
  partitioned_load partitioned_fails --resume --partitions auto -j 3 ||
    fail "the load resumed with --partitions auto failed"
  check_partitioned partitioned_fails 2 "1-3 3-5"
  check_keys_hold partitioned_fails
}

run_database_test
