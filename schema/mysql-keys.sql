-- Foreign keys of the nine tables, for MySQL and MariaDB, added after the load (the primary
-- keys are in mysql.sql).
--
-- With foreign_key_checks on, ALTER TABLE ... ADD FOREIGN KEY copies the whole table to check
-- it, which more than doubles the time of a load. So the keys are added with the checks off,
-- which only builds the index each key needs, and the rows are then checked here, one query
-- per key. Each query counts the rows without a parent into a column of a temporary table
-- whose CHECK accepts only zero, so the first broken key stops the load with an error that
-- names it ("<key>_holds"). The table has a key of its own, as servers may require one of
-- every table (innodb_force_primary_key, a Galera cluster's REQUIRED_PRIMARY_KEY).
--
-- The index builds on order_line take most of the keys' time, so order_line_stock_fkey names
-- its columns item first: its index then serves order_line_item_fkey as well. It references
-- stock's unique key (s_i_id, s_w_id), which serves stock_item_fkey too and must exist before
-- the key is added.
--
-- A check reads the rows in the order of the index on the key's columns, so that it looks the
-- parents up in their own order, which takes a fraction of the time of random lookups: where
-- the key's columns lead the child's primary key, the server would rather read a smaller
-- index, so the primary key is named, and order_line's lines look stock up by its unique key.
-- The child's column that the ON clause names first leads that index (the direct load splits
-- a large table's check into ranges of it).

SET foreign_key_checks = 0;
ALTER TABLE district
  ADD CONSTRAINT district_warehouse_fkey
    FOREIGN KEY (d_w_id) REFERENCES warehouse (w_id);
ALTER TABLE stock
  ADD UNIQUE KEY stock_item_warehouse (s_i_id, s_w_id),
  ADD CONSTRAINT stock_item_fkey
    FOREIGN KEY (s_i_id) REFERENCES item (i_id),
  ADD CONSTRAINT stock_warehouse_fkey
    FOREIGN KEY (s_w_id) REFERENCES warehouse (w_id);
ALTER TABLE customer
  ADD CONSTRAINT customer_district_fkey
    FOREIGN KEY (c_w_id, c_d_id) REFERENCES district (d_w_id, d_id);
ALTER TABLE history
  ADD CONSTRAINT history_customer_fkey
    FOREIGN KEY (h_c_w_id, h_c_d_id, h_c_id) REFERENCES customer (c_w_id, c_d_id, c_id),
  ADD CONSTRAINT history_district_fkey
    FOREIGN KEY (h_w_id, h_d_id) REFERENCES district (d_w_id, d_id);
ALTER TABLE orders
  ADD CONSTRAINT orders_customer_fkey
    FOREIGN KEY (o_w_id, o_d_id, o_c_id) REFERENCES customer (c_w_id, c_d_id, c_id);
ALTER TABLE new_orders
  ADD CONSTRAINT new_orders_orders_fkey
    FOREIGN KEY (no_w_id, no_d_id, no_o_id) REFERENCES orders (o_w_id, o_d_id, o_id);
ALTER TABLE order_line
  ADD CONSTRAINT order_line_orders_fkey
    FOREIGN KEY (ol_w_id, ol_d_id, ol_o_id) REFERENCES orders (o_w_id, o_d_id, o_id),
  ADD CONSTRAINT order_line_item_fkey
    FOREIGN KEY (ol_i_id) REFERENCES item (i_id),
  ADD CONSTRAINT order_line_stock_fkey
    FOREIGN KEY (ol_i_id, ol_supply_w_id) REFERENCES stock (s_i_id, s_w_id);
SET foreign_key_checks = 1;

CREATE TEMPORARY TABLE key_check (
  check_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  district_warehouse_fkey BIGINT NOT NULL DEFAULT 0,
  stock_item_fkey BIGINT NOT NULL DEFAULT 0,
  stock_warehouse_fkey BIGINT NOT NULL DEFAULT 0,
  customer_district_fkey BIGINT NOT NULL DEFAULT 0,
  history_customer_fkey BIGINT NOT NULL DEFAULT 0,
  history_district_fkey BIGINT NOT NULL DEFAULT 0,
  orders_customer_fkey BIGINT NOT NULL DEFAULT 0,
  new_orders_orders_fkey BIGINT NOT NULL DEFAULT 0,
  order_line_orders_fkey BIGINT NOT NULL DEFAULT 0,
  order_line_item_fkey BIGINT NOT NULL DEFAULT 0,
  order_line_stock_fkey BIGINT NOT NULL DEFAULT 0,
  CONSTRAINT district_warehouse_fkey_holds CHECK (district_warehouse_fkey = 0),
  CONSTRAINT stock_item_fkey_holds CHECK (stock_item_fkey = 0),
  CONSTRAINT stock_warehouse_fkey_holds CHECK (stock_warehouse_fkey = 0),
  CONSTRAINT customer_district_fkey_holds CHECK (customer_district_fkey = 0),
  CONSTRAINT history_customer_fkey_holds CHECK (history_customer_fkey = 0),
  CONSTRAINT history_district_fkey_holds CHECK (history_district_fkey = 0),
  CONSTRAINT orders_customer_fkey_holds CHECK (orders_customer_fkey = 0),
  CONSTRAINT new_orders_orders_fkey_holds CHECK (new_orders_orders_fkey = 0),
  CONSTRAINT order_line_orders_fkey_holds CHECK (order_line_orders_fkey = 0),
  CONSTRAINT order_line_item_fkey_holds CHECK (order_line_item_fkey = 0),
  CONSTRAINT order_line_stock_fkey_holds CHECK (order_line_stock_fkey = 0));
INSERT INTO key_check (district_warehouse_fkey) SELECT count(*) FROM district AS c
  FORCE INDEX (PRIMARY) LEFT JOIN warehouse AS p ON p.w_id = c.d_w_id
  WHERE p.w_id IS NULL;
INSERT INTO key_check (stock_item_fkey) SELECT count(*) FROM stock AS c
  LEFT JOIN item AS p ON p.i_id = c.s_i_id
  WHERE p.i_id IS NULL;
INSERT INTO key_check (stock_warehouse_fkey) SELECT count(*) FROM stock AS c
  FORCE INDEX (PRIMARY) LEFT JOIN warehouse AS p ON p.w_id = c.s_w_id
  WHERE p.w_id IS NULL;
INSERT INTO key_check (customer_district_fkey) SELECT count(*) FROM customer AS c
  FORCE INDEX (PRIMARY) LEFT JOIN district AS p ON p.d_w_id = c.c_w_id AND p.d_id = c.c_d_id
  WHERE p.d_w_id IS NULL;
INSERT INTO key_check (history_customer_fkey) SELECT count(*) FROM history AS c
  LEFT JOIN customer AS p ON p.c_w_id = c.h_c_w_id AND p.c_d_id = c.h_c_d_id AND p.c_id = c.h_c_id
  WHERE p.c_w_id IS NULL;
INSERT INTO key_check (history_district_fkey) SELECT count(*) FROM history AS c
  LEFT JOIN district AS p ON p.d_w_id = c.h_w_id AND p.d_id = c.h_d_id
  WHERE p.d_w_id IS NULL;
INSERT INTO key_check (orders_customer_fkey) SELECT count(*) FROM orders AS c
  LEFT JOIN customer AS p ON p.c_w_id = c.o_w_id AND p.c_d_id = c.o_d_id AND p.c_id = c.o_c_id
  WHERE p.c_w_id IS NULL;
INSERT INTO key_check (new_orders_orders_fkey) SELECT count(*) FROM new_orders AS c
  FORCE INDEX (PRIMARY)
  LEFT JOIN orders AS p ON p.o_w_id = c.no_w_id AND p.o_d_id = c.no_d_id AND p.o_id = c.no_o_id
  WHERE p.o_w_id IS NULL;
INSERT INTO key_check (order_line_orders_fkey) SELECT count(*) FROM order_line AS c
  FORCE INDEX (PRIMARY)
  LEFT JOIN orders AS p ON p.o_w_id = c.ol_w_id AND p.o_d_id = c.ol_d_id AND p.o_id = c.ol_o_id
  WHERE p.o_w_id IS NULL;
INSERT INTO key_check (order_line_item_fkey) SELECT count(*) FROM order_line AS c
  LEFT JOIN item AS p ON p.i_id = c.ol_i_id
  WHERE p.i_id IS NULL;
INSERT INTO key_check (order_line_stock_fkey) SELECT count(*) FROM order_line AS c
  LEFT JOIN stock AS p FORCE INDEX (stock_item_warehouse)
    ON p.s_i_id = c.ol_i_id AND p.s_w_id = c.ol_supply_w_id
  WHERE p.s_w_id IS NULL;
DROP TEMPORARY TABLE key_check;
