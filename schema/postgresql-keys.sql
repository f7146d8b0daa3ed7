-- Primary and foreign keys of the nine tables, for PostgreSQL, added after the load.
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
-- One history row per customer, so the customer's key identifies it.
ALTER TABLE history    ADD CONSTRAINT history_pkey    PRIMARY KEY (h_c_w_id, h_c_d_id, h_c_id);
ALTER TABLE orders     ADD CONSTRAINT orders_pkey     PRIMARY KEY (o_w_id, o_d_id, o_id);
ALTER TABLE new_orders ADD CONSTRAINT new_orders_pkey PRIMARY KEY (no_w_id, no_d_id, no_o_id);
ALTER TABLE order_line ADD CONSTRAINT order_line_pkey PRIMARY KEY (ol_w_id, ol_d_id, ol_o_id, ol_number);

ALTER TABLE district ADD CONSTRAINT district_warehouse_fkey
  FOREIGN KEY (d_w_id) REFERENCES warehouse (w_id);
ALTER TABLE stock ADD CONSTRAINT stock_item_fkey
  FOREIGN KEY (s_i_id) REFERENCES item (i_id);
ALTER TABLE stock ADD CONSTRAINT stock_warehouse_fkey
  FOREIGN KEY (s_w_id) REFERENCES warehouse (w_id);
ALTER TABLE customer ADD CONSTRAINT customer_district_fkey
  FOREIGN KEY (c_w_id, c_d_id) REFERENCES district (d_w_id, d_id);
ALTER TABLE history ADD CONSTRAINT history_customer_fkey
  FOREIGN KEY (h_c_w_id, h_c_d_id, h_c_id) REFERENCES customer (c_w_id, c_d_id, c_id);
ALTER TABLE history ADD CONSTRAINT history_district_fkey
  FOREIGN KEY (h_w_id, h_d_id) REFERENCES district (d_w_id, d_id);
ALTER TABLE orders ADD CONSTRAINT orders_customer_fkey
  FOREIGN KEY (o_w_id, o_d_id, o_c_id) REFERENCES customer (c_w_id, c_d_id, c_id);
ALTER TABLE new_orders ADD CONSTRAINT new_orders_orders_fkey
  FOREIGN KEY (no_w_id, no_d_id, no_o_id) REFERENCES orders (o_w_id, o_d_id, o_id);
ALTER TABLE order_line ADD CONSTRAINT order_line_orders_fkey
  FOREIGN KEY (ol_w_id, ol_d_id, ol_o_id) REFERENCES orders (o_w_id, o_d_id, o_id);
ALTER TABLE order_line ADD CONSTRAINT order_line_item_fkey
  FOREIGN KEY (ol_i_id) REFERENCES item (i_id);
ALTER TABLE order_line ADD CONSTRAINT order_line_stock_fkey
  FOREIGN KEY (ol_supply_w_id, ol_i_id) REFERENCES stock (s_w_id, s_i_id);
