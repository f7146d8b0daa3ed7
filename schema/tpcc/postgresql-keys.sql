-- Primary keys, the lookup indexes and the foreign keys of the nine tables of the benchmark
-- population (--rules tpcc), for PostgreSQL, added after the load.
--
-- Composite keys list the warehouse first, then the district, then the row's own number: the
-- order the files are written in, so each index is built from rows that are already sorted.
-- Every relation below holds by construction, so a failure here means a file is damaged or
-- missing (for example a shard directory left out of the load).

ALTER TABLE warehouse  ADD CONSTRAINT warehouse_pkey  PRIMARY KEY (w_id);
ALTER TABLE district   ADD CONSTRAINT district_pkey   PRIMARY KEY (d_w_id, d_id);
ALTER TABLE item       ADD CONSTRAINT item_pkey       PRIMARY KEY (i_id);
ALTER TABLE stock      ADD CONSTRAINT stock_pkey      PRIMARY KEY (s_w_id, s_i_id);
ALTER TABLE customer   ADD CONSTRAINT customer_pkey   PRIMARY KEY (c_w_id, c_d_id, c_id);
ALTER TABLE orders     ADD CONSTRAINT orders_pkey     PRIMARY KEY (o_w_id, o_d_id, o_id);
ALTER TABLE new_orders ADD CONSTRAINT new_orders_pkey PRIMARY KEY (no_w_id, no_d_id, no_o_id);
ALTER TABLE order_line ADD CONSTRAINT order_line_pkey PRIMARY KEY (ol_w_id, ol_d_id, ol_o_id, ol_number);
-- History has no key: every Payment adds a row for its customer.

-- The lookups of the benchmark's transactions: a customer by last name, in first-name order
-- (Payment, Order-Status), and a customer's last order (Order-Status).
CREATE INDEX customer_by_name   ON customer (c_w_id, c_d_id, c_last, c_first);
CREATE INDEX orders_by_customer ON orders   (o_w_id, o_d_id, o_c_id, o_id);

-- The foreign keys are checked at commit, so that a transaction may insert a child before its
-- parent (a new order before its order).

ALTER TABLE district ADD CONSTRAINT district_warehouse_fkey
  FOREIGN KEY (d_w_id) REFERENCES warehouse (w_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE stock ADD CONSTRAINT stock_item_fkey
  FOREIGN KEY (s_i_id) REFERENCES item (i_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE stock ADD CONSTRAINT stock_warehouse_fkey
  FOREIGN KEY (s_w_id) REFERENCES warehouse (w_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE customer ADD CONSTRAINT customer_district_fkey
  FOREIGN KEY (c_w_id, c_d_id) REFERENCES district (d_w_id, d_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE history ADD CONSTRAINT history_customer_fkey
  FOREIGN KEY (h_c_w_id, h_c_d_id, h_c_id) REFERENCES customer (c_w_id, c_d_id, c_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE history ADD CONSTRAINT history_district_fkey
  FOREIGN KEY (h_w_id, h_d_id) REFERENCES district (d_w_id, d_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE orders ADD CONSTRAINT orders_customer_fkey
  FOREIGN KEY (o_w_id, o_d_id, o_c_id) REFERENCES customer (c_w_id, c_d_id, c_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE new_orders ADD CONSTRAINT new_orders_orders_fkey
  FOREIGN KEY (no_w_id, no_d_id, no_o_id) REFERENCES orders (o_w_id, o_d_id, o_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE order_line ADD CONSTRAINT order_line_orders_fkey
  FOREIGN KEY (ol_w_id, ol_d_id, ol_o_id) REFERENCES orders (o_w_id, o_d_id, o_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE order_line ADD CONSTRAINT order_line_item_fkey
  FOREIGN KEY (ol_i_id) REFERENCES item (i_id)
  DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE order_line ADD CONSTRAINT order_line_stock_fkey
  FOREIGN KEY (ol_supply_w_id, ol_i_id) REFERENCES stock (s_w_id, s_i_id)
  DEFERRABLE INITIALLY DEFERRED;
