-- Primary keys of the nine tables, for SQLite, built after the load; then a check of every
-- foreign key declared in sqlite.sql.
--
-- Composite keys list the warehouse first, then the district, then the row's own number: the
-- order the files are written in.

CREATE UNIQUE INDEX warehouse_pkey  ON warehouse  (w_id);
CREATE UNIQUE INDEX district_pkey   ON district   (d_w_id, d_id);
CREATE UNIQUE INDEX item_pkey       ON item       (i_id);
CREATE UNIQUE INDEX stock_pkey      ON stock      (s_w_id, s_i_id);
CREATE UNIQUE INDEX customer_pkey   ON customer   (c_w_id, c_d_id, c_id);
-- One history row per customer, so the customer's key identifies it.
CREATE UNIQUE INDEX history_pkey    ON history    (h_c_w_id, h_c_d_id, h_c_id);
CREATE UNIQUE INDEX orders_pkey     ON orders     (o_w_id, o_d_id, o_id);
CREATE UNIQUE INDEX new_orders_pkey ON new_orders (no_w_id, no_d_id, no_o_id);
CREATE UNIQUE INDEX order_line_pkey ON order_line (ol_w_id, ol_d_id, ol_o_id, ol_number);

-- The rows that break a foreign key, found in one pass over the tables: at most ten are shown
-- (the table, the row, the parent table), then an error if there is any: SQLite has no
-- statement that fails on its own for this, so the count goes into a table whose CHECK
-- accepts only zero.
CREATE TEMP TABLE foreign_key_violations AS SELECT "table", rowid, parent FROM pragma_foreign_key_check;
SELECT 'foreign key violation: ' || "table" || ' row ' || rowid || ' has no row in ' || parent
  FROM foreign_key_violations LIMIT 10;
CREATE TEMP TABLE foreign_key_check (
  violations INTEGER NOT NULL CONSTRAINT every_foreign_key_holds CHECK (violations = 0)
);
INSERT INTO foreign_key_check SELECT count(*) FROM foreign_key_violations;
DROP TABLE foreign_key_check;
DROP TABLE foreign_key_violations;
