-- The nine tables of tpccgen's CSV files written with --rules tpcc (the benchmark's own
-- population), for SQLite 3.37 or later (STRICT tables).
--
-- Columns are in the order of each file's header. STRICT makes SQLite refuse any value that is
-- not of the column's type, so a damaged file fails the import instead of loading as text:
--   INTEGER   key numbers, counts and the uniform integers
--   TEXT      the strings, and the load time "YYYY-MM-DD HH:MM:SS" (local time), which sorts
--             and compares as text in time order
--   REAL      money (2 decimals) and rates (4 decimals): SQLite has no decimal type, and a
--             STRICT table takes no NUMERIC column; consistency.sql compares sums of money
--             rounded to cents
-- o_carrier_id and ol_delivery_d are NULL for the orders not yet delivered: the file holds an
-- empty field, which load-sqlite turns into NULL (sqlite3's .import would store '').
--
-- The foreign keys are declared here, checked at commit (so that a transaction may insert a
-- child before its parent, a new order before its order), and the primary keys and lookup
-- indexes built after the load (sqlite-keys.sql). History has no key: every Payment adds a row
-- for its customer.

CREATE TABLE warehouse (
  w_id       INTEGER NOT NULL,
  w_name     TEXT    NOT NULL,
  w_street_1 TEXT    NOT NULL,
  w_street_2 TEXT    NOT NULL,
  w_city     TEXT    NOT NULL,
  w_state    TEXT    NOT NULL,
  w_zip      TEXT    NOT NULL,
  w_tax      REAL    NOT NULL,
  w_ytd      REAL    NOT NULL
) STRICT;

CREATE TABLE district (
  d_id        INTEGER NOT NULL,
  d_w_id      INTEGER NOT NULL,
  d_name      TEXT    NOT NULL,
  d_street_1  TEXT    NOT NULL,
  d_street_2  TEXT    NOT NULL,
  d_city      TEXT    NOT NULL,
  d_state     TEXT    NOT NULL,
  d_zip       TEXT    NOT NULL,
  d_tax       REAL    NOT NULL,
  d_ytd       REAL    NOT NULL,
  d_next_o_id INTEGER NOT NULL,
  CONSTRAINT district_warehouse_fkey FOREIGN KEY (d_w_id) REFERENCES warehouse (w_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;

CREATE TABLE item (
  i_id    INTEGER NOT NULL,
  i_im_id INTEGER NOT NULL,
  i_name  TEXT    NOT NULL,
  i_price REAL    NOT NULL,
  i_data  TEXT    NOT NULL
) STRICT;

CREATE TABLE stock (
  s_i_id       INTEGER NOT NULL,
  s_w_id       INTEGER NOT NULL,
  s_quantity   INTEGER NOT NULL,
  s_dist_01    TEXT    NOT NULL,
  s_dist_02    TEXT    NOT NULL,
  s_dist_03    TEXT    NOT NULL,
  s_dist_04    TEXT    NOT NULL,
  s_dist_05    TEXT    NOT NULL,
  s_dist_06    TEXT    NOT NULL,
  s_dist_07    TEXT    NOT NULL,
  s_dist_08    TEXT    NOT NULL,
  s_dist_09    TEXT    NOT NULL,
  s_dist_10    TEXT    NOT NULL,
  s_ytd        REAL    NOT NULL,
  s_order_cnt  INTEGER NOT NULL,
  s_remote_cnt INTEGER NOT NULL,
  s_data       TEXT    NOT NULL,
  CONSTRAINT stock_item_fkey FOREIGN KEY (s_i_id) REFERENCES item (i_id)
    DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT stock_warehouse_fkey FOREIGN KEY (s_w_id) REFERENCES warehouse (w_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;

CREATE TABLE customer (
  c_id           INTEGER NOT NULL,
  c_d_id         INTEGER NOT NULL,
  c_w_id         INTEGER NOT NULL,
  c_first        TEXT    NOT NULL,
  c_middle       TEXT    NOT NULL,
  c_last         TEXT    NOT NULL,
  c_street_1     TEXT    NOT NULL,
  c_street_2     TEXT    NOT NULL,
  c_city         TEXT    NOT NULL,
  c_state        TEXT    NOT NULL,
  c_zip          TEXT    NOT NULL,
  c_phone        TEXT    NOT NULL,
  c_since        TEXT    NOT NULL,
  c_credit       TEXT    NOT NULL,
  c_credit_lim   REAL    NOT NULL,
  c_discount     REAL    NOT NULL,
  c_balance      REAL    NOT NULL,
  c_ytd_payment  REAL    NOT NULL,
  c_payment_cnt  INTEGER NOT NULL,
  c_delivery_cnt INTEGER NOT NULL,
  c_data         TEXT    NOT NULL,
  CONSTRAINT customer_district_fkey
    FOREIGN KEY (c_w_id, c_d_id) REFERENCES district (d_w_id, d_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;

CREATE TABLE history (
  h_c_id   INTEGER NOT NULL,
  h_c_d_id INTEGER NOT NULL,
  h_c_w_id INTEGER NOT NULL,
  h_d_id   INTEGER NOT NULL,
  h_w_id   INTEGER NOT NULL,
  h_date   TEXT    NOT NULL,
  h_amount REAL    NOT NULL,
  h_data   TEXT    NOT NULL,
  CONSTRAINT history_customer_fkey
    FOREIGN KEY (h_c_w_id, h_c_d_id, h_c_id) REFERENCES customer (c_w_id, c_d_id, c_id)
    DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT history_district_fkey
    FOREIGN KEY (h_w_id, h_d_id) REFERENCES district (d_w_id, d_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;

CREATE TABLE orders (
  o_id         INTEGER NOT NULL,
  o_d_id       INTEGER NOT NULL,
  o_w_id       INTEGER NOT NULL,
  o_c_id       INTEGER NOT NULL,
  o_entry_d    TEXT    NOT NULL,
  o_carrier_id INTEGER,
  o_ol_cnt     INTEGER NOT NULL,
  o_all_local  INTEGER NOT NULL,
  CONSTRAINT orders_customer_fkey
    FOREIGN KEY (o_w_id, o_d_id, o_c_id) REFERENCES customer (c_w_id, c_d_id, c_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;

CREATE TABLE new_orders (
  no_o_id INTEGER NOT NULL,
  no_d_id INTEGER NOT NULL,
  no_w_id INTEGER NOT NULL,
  CONSTRAINT new_orders_orders_fkey
    FOREIGN KEY (no_w_id, no_d_id, no_o_id) REFERENCES orders (o_w_id, o_d_id, o_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;

CREATE TABLE order_line (
  ol_o_id        INTEGER NOT NULL,
  ol_d_id        INTEGER NOT NULL,
  ol_w_id        INTEGER NOT NULL,
  ol_number      INTEGER NOT NULL,
  ol_i_id        INTEGER NOT NULL,
  ol_supply_w_id INTEGER NOT NULL,
  ol_delivery_d  TEXT,
  ol_quantity    INTEGER NOT NULL,
  ol_amount      REAL    NOT NULL,
  ol_dist_info   TEXT    NOT NULL,
  CONSTRAINT order_line_orders_fkey
    FOREIGN KEY (ol_w_id, ol_d_id, ol_o_id) REFERENCES orders (o_w_id, o_d_id, o_id)
    DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT order_line_item_fkey FOREIGN KEY (ol_i_id) REFERENCES item (i_id)
    DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT order_line_stock_fkey
    FOREIGN KEY (ol_supply_w_id, ol_i_id) REFERENCES stock (s_w_id, s_i_id)
    DEFERRABLE INITIALLY DEFERRED
) STRICT;
