# Shared by the database tests (sourced by db_test_lib.sh): what a benchmark driver meets on a
# database of the benchmark population (--rules tpcc), loaded by a load command or directly:
# the statements of check_driver_statements, which the cases tpcc_sharded and tpcc_direct run
# on their databases once they have checked the rows, and the cases below, each into a
# database of its own.
# The statements are a driver's own: a Payment's second history row for its customer, a
# New-Order's rows in either order, and the lookups of Payment and Order-Status, whose plans
# must read the lookup indexes.
#
# Hooks a test defines, besides those of db_test_lib.sh:
#   db_defers_foreign_keys       succeed when the database checks foreign keys at commit
#   db_foreign_keys NAME         print how many foreign keys the tables of NAME have
#   db_index_used NAME SQL INDEX COLUMN
#                                succeed when the plan of SQL looks its rows up in INDEX by
#                                the index's columns up to COLUMN; in SQL, :last stands for a
#                                last name given as a driver's parameter would be

# check_driver_statements NAME: the statements change NAME's rows only inside transactions
# that are rolled back, or remove what they added.
check_driver_statements() {
  local name=$1 output
  # A Payment: a second history row for customer 1 of district 1.
  output=$(db_try "$name" "BEGIN;
    INSERT INTO history VALUES (1, 1, 1, 1, 1, '$now', 10.00, 'W1    D1');
    SELECT count(*) FROM history WHERE h_c_w_id = 1 AND h_c_d_id = 1 AND h_c_id = 1;
    ROLLBACK;" 2>&1) || fail "$name: a second history row for a customer was refused: $output"
  # A New-Order's rows: the order must be there by the commit, and with a database that defers
  # its foreign keys only then.
  local order="INSERT INTO orders VALUES (3001, 1, 1, 1, '$now', NULL, 5, 1)"
  local new_order='INSERT INTO new_orders VALUES (3001, 1, 1)'
  local remove='DELETE FROM new_orders WHERE no_w_id = 1 AND no_d_id = 1 AND no_o_id = 3001;
    DELETE FROM orders WHERE o_w_id = 1 AND o_d_id = 1 AND o_id = 3001'
  output=$(db_try "$name" "BEGIN; $order; $new_order; COMMIT;" 2>&1) ||
    fail "$name: an order, then its new order, did not commit: $output"
  db_try "$name" "BEGIN; $remove; COMMIT;" >/dev/null 2>&1 || fail "$name: the new order stayed"
  if db_defers_foreign_keys; then
    output=$(db_try "$name" "BEGIN; $new_order; $order; COMMIT;" 2>&1) ||
      fail "$name: a new order, then its order, did not commit: $output"
    db_try "$name" "BEGIN; $remove; COMMIT;" >/dev/null 2>&1 || fail "$name: the new order stayed"
    if output=$(db_try "$name" "BEGIN; $new_order; COMMIT;" 2>&1); then
      db_try "$name" "BEGIN; $remove; COMMIT;" >/dev/null 2>&1 || true
      fail "$name: a new order without its order committed"
    fi
  fi
  [[ $(db_query "$name" "SELECT count(*) FROM orders WHERE o_id > 3000") == 0 ]] ||
    fail "$name: the order of the New-Order stayed"
  db_index_used "$name" "SELECT c_id FROM customer WHERE c_w_id = 1 AND c_d_id = 1
      AND c_last = :last ORDER BY c_first" customer_by_name c_last ||
    fail "$name: the lookup of customers by last name does not use customer_by_name"
  db_index_used "$name" "SELECT o_id FROM orders WHERE o_w_id = 1 AND o_d_id = 1 AND o_c_id = 7
      ORDER BY o_id DESC LIMIT 1" orders_by_customer o_c_id ||
    fail "$name: the lookup of a customer's last order does not use orders_by_customer"
}

# check_without_foreign_keys NAME: NAME was loaded with --foreign-keys no: it has no foreign
# key, but its primary keys and its lookup indexes.
check_without_foreign_keys() {
  local name=$1
  [[ $(db_foreign_keys "$name") == 0 ]] || fail "$name: --foreign-keys no left foreign keys"
  check_orders_keys "$name" orders
}

# check_orders_keys NAME TABLE: the orders table, loaded as TABLE, has its primary key and its
# lookup index, TABLE_by_customer.
check_orders_keys() {
  local name=$1 table=$2 output
  if output=$(db_try "$name" "INSERT INTO $table VALUES (1, 1, 1, 1, '$now', NULL, 5, 1)" 2>&1) ||
    ! grep -Eq "$(db_pk_failure "$table")" <<<"$output"; then
    fail "$name: the primary key of $table is not in force: $output"
  fi
  db_index_used "$name" "SELECT o_id FROM $table WHERE o_w_id = 1 AND o_d_id = 1 AND o_c_id = 7
      ORDER BY o_id DESC LIMIT 1" "${table}_by_customer" o_c_id ||
    fail "$name: the lookup of a customer's last order does not use ${table}_by_customer"
}

# The cases: the benchmark population loaded by the load command and directly with
# --foreign-keys no, each into a database of its own. What they check needs only the orders
# table's rows, so the load command is given the tpcc run's orders file alone, whose parents
# are then missing (a foreign key checked after all would fail the load), and the direct load
# is of one warehouse.
case_tpcc_no_foreign_keys() {
  mkdir -p "$work/orders_only"
  cp "$data/tpcc_whole/orders.csv" "$work/orders_only/"
  load_options=(--rules tpcc --foreign-keys no)
  load_or_fail tpcc_no_fkeys "$work/orders_only" || return 0
  check_without_foreign_keys tpcc_no_fkeys
}

case_tpcc_direct_no_foreign_keys() {
  db_create tpcc_direct_no_fkeys
  direct_load_with tpcc_direct_no_fkeys 1 "$seed" --rules tpcc --foreign-keys no ||
    { fail "the direct load of the tpcc run with --foreign-keys no failed"; return 0; }
  check_without_foreign_keys tpcc_direct_no_fkeys
}

# check_renamed_tables NAME: NAME was loaded with --table-name new_orders=new_order
# --table-name orders=oorder: the rows are there under the new names, and the keys and indexes
# follow them.
check_renamed_tables() {
  local name=$1 output
  [[ $(db_query "$name" "SELECT count(*) FROM new_order") == $((9000 * warehouses)) &&
     $(db_query "$name" "SELECT count(*) FROM oorder") == $((30000 * warehouses)) ]] ||
    fail "$name: new_order or oorder does not hold its rows"
  check_orders_keys "$name" oorder
  if db_defers_foreign_keys; then
    output=$(db_try "$name" "BEGIN; INSERT INTO new_order VALUES (3001, 1, 1);
      INSERT INTO oorder VALUES (3001, 1, 1, 1, '$now', NULL, 5, 1); ROLLBACK;" 2>&1) ||
      fail "$name: a new order, then its order, was refused: $output"
    if output=$(db_try "$name" "BEGIN; INSERT INTO new_order VALUES (3001, 1, 1); COMMIT;" 2>&1); then
      fail "$name: a new order without its order committed"
    fi
  fi
}

# The tpcc run loaded under the names a driver expects, by the load command and directly; a
# name taken by another table is a usage error for both.
case_tpcc_table_names() {
  local renames=(--table-name new_orders=new_order --table-name orders=oorder) output status=0
  load_options=(--rules tpcc "${renames[@]}")
  load_or_fail tpcc_renamed "$data/tpcc_whole" || return 0
  check_renamed_tables tpcc_renamed
  db_create tpcc_direct_renamed
  direct_load tpcc_direct_renamed --rules tpcc "${renames[@]}" ||
    { fail "the direct load of the tpcc run under new names failed"; return 0; }
  check_renamed_tables tpcc_direct_renamed
  load_options=(--rules tpcc --table-name orders=stock)
  db_create tpcc_name_taken
  output=$(db_load tpcc_name_taken "$data/tpcc_whole" 2>&1) || status=$?
  ((status == 2)) || fail "a load command renaming orders to stock exited $status: $output"
  status=0
  output=$(direct_load tpcc_name_taken --rules tpcc --table-name orders=stock 2>&1) || status=$?
  ((status == 2)) || fail "a direct load renaming orders to stock exited $status: $output"
}
