# Shared by the database tests (sourced by db_test_lib.sh): the cases of what a benchmark driver
# meets on a database of the benchmark population (--rules tpcc), loaded by a load command or
# directly, each in a database of its own.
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
  local name=$1 output
  [[ $(db_foreign_keys "$name") == 0 ]] || fail "$name: --foreign-keys no left foreign keys"
  if output=$(db_try "$name" "INSERT INTO orders VALUES (1, 1, 1, 1, '$now', NULL, 5, 1)" 2>&1) ||
    ! grep -Eq "$(db_pk_failure orders)" <<<"$output"; then
    fail "$name: the primary key of orders is not in force: $output"
  fi
  db_index_used "$name" "SELECT o_id FROM orders WHERE o_w_id = 1 AND o_d_id = 1 AND o_c_id = 7
      ORDER BY o_id DESC LIMIT 1" orders_by_customer o_c_id ||
    fail "$name: the lookup of a customer's last order does not use orders_by_customer"
}

# The cases: the tpcc run's files loaded by the load command and the same rows loaded
# directly, each into a database of its own, since the driver's statements change rows for a
# moment; then both with --foreign-keys no.
case_tpcc_driver() {
  load_options=(--rules tpcc)
  load_or_fail tpcc_driver "$data/tpcc_whole" || return 0
  check_driver_statements tpcc_driver
}

case_tpcc_driver_direct() {
  db_create tpcc_driver_direct
  direct_load tpcc_driver_direct --rules tpcc ||
    { fail "the direct load of the tpcc run failed"; return 0; }
  check_driver_statements tpcc_driver_direct
}

case_tpcc_no_foreign_keys() {
  load_options=(--rules tpcc --foreign-keys no)
  load_or_fail tpcc_no_fkeys "$data/tpcc_whole" || return 0
  check_without_foreign_keys tpcc_no_fkeys
}

case_tpcc_direct_no_foreign_keys() {
  db_create tpcc_direct_no_fkeys
  direct_load tpcc_direct_no_fkeys --rules tpcc --foreign-keys no ||
    { fail "the direct load of the tpcc run with --foreign-keys no failed"; return 0; }
  check_without_foreign_keys tpcc_direct_no_fkeys
}
