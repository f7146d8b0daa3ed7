-- Foreign keys of the nine tables, for MySQL and MariaDB, added after the load (the primary
-- keys are in mysql.sql). With foreign_key_checks on, as it is by default, each ALTER TABLE
-- checks the rows already loaded and fails on the first one without a parent; the keys of one
-- table are added in one statement, so each table is rebuilt at most once.

ALTER TABLE district
  ADD CONSTRAINT district_warehouse_fkey
    FOREIGN KEY (d_w_id) REFERENCES warehouse (w_id);
ALTER TABLE stock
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
    FOREIGN KEY (ol_supply_w_id, ol_i_id) REFERENCES stock (s_w_id, s_i_id);
