-- The lookup indexes of the benchmark population (--rules tpcc), for MySQL and MariaDB, added
-- after the load, before the foreign keys of mysql-keys.sql (the primary keys are in
-- mysql.sql).
--
-- They serve the lookups of the benchmark's transactions: a customer by last name, in
-- first-name order (Payment, Order-Status), and a customer's last order (Order-Status). The
-- direct load adds each in the ALTER TABLE of mysql-keys.sql that adds its table's foreign
-- keys, built beside the other tables' keys; the foreign key of the orders to their customers
-- uses the second.

ALTER TABLE customer
  ADD INDEX customer_by_name (c_w_id, c_d_id, c_last, c_first);
ALTER TABLE orders
  ADD INDEX orders_by_customer (o_w_id, o_d_id, o_c_id, o_id);
