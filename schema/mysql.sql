-- The nine tables of tpccgen's CSV files, for MySQL 8 and MariaDB 10.5 or later (InnoDB).
--
-- Columns are in the order of each file's header, so LOAD DATA ... IGNORE 1 LINES loads a file
-- as it is. Every value the generator writes fits its column:
--   INT        key numbers, counts and uniform integers (all below 2^31)
--   CHAR(n)    the fixed-length random strings: exactly n letters and digits (ASCII)
--   DOUBLE     the reals, written with 6 significant digits, some in scientific notation such
--              as 7.5e-05
--   DATETIME   the dates, "YYYY-MM-DD HH:MM:SS" in the generating machine's local time
--
-- The primary keys are declared here, not added after the load: InnoDB stores a table's rows
-- in its primary key, so adding the key later would copy the whole table again, while rows
-- that arrive in key order (as the files are written: warehouse, then district, then the row's
-- own number) are simply appended. mysql-keys.sql adds the foreign keys after the load.

CREATE TABLE warehouse (
  w_id       INT      NOT NULL,
  w_name     CHAR(10) NOT NULL,
  w_street_1 CHAR(15) NOT NULL,
  w_street_2 CHAR(15) NOT NULL,
  w_city     CHAR(10) NOT NULL,
  w_state    CHAR(2)  NOT NULL,
  w_zip      CHAR(8)  NOT NULL,
  w_tax      DOUBLE   NOT NULL,
  w_ytd      DOUBLE   NOT NULL,
  PRIMARY KEY (w_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE district (
  d_id        INT      NOT NULL,
  d_w_id      INT      NOT NULL,
  d_name      CHAR(10) NOT NULL,
  d_street_1  CHAR(15) NOT NULL,
  d_street_2  CHAR(15) NOT NULL,
  d_city      CHAR(10) NOT NULL,
  d_state     CHAR(2)  NOT NULL,
  d_zip       CHAR(8)  NOT NULL,
  d_tax       DOUBLE   NOT NULL,
  d_ytd       DOUBLE   NOT NULL,
  d_next_o_id INT      NOT NULL,
  PRIMARY KEY (d_w_id, d_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE item (
  i_id    INT      NOT NULL,
  i_im_id INT      NOT NULL,
  i_name  CHAR(20) NOT NULL,
  i_price DOUBLE   NOT NULL,
  i_data  CHAR(30) NOT NULL,
  PRIMARY KEY (i_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE stock (
  s_i_id       INT      NOT NULL,
  s_w_id       INT      NOT NULL,
  s_quantity   INT      NOT NULL,
  s_dist_01    CHAR(24) NOT NULL,
  s_dist_02    CHAR(24) NOT NULL,
  s_dist_03    CHAR(24) NOT NULL,
  s_dist_04    CHAR(24) NOT NULL,
  s_dist_05    CHAR(24) NOT NULL,
  s_dist_06    CHAR(24) NOT NULL,
  s_dist_07    CHAR(24) NOT NULL,
  s_dist_08    CHAR(24) NOT NULL,
  s_dist_09    CHAR(24) NOT NULL,
  s_dist_10    CHAR(24) NOT NULL,
  s_ytd        DOUBLE   NOT NULL,
  s_order_cnt  INT      NOT NULL,
  s_remote_cnt INT      NOT NULL,
  s_data       CHAR(50) NOT NULL,
  PRIMARY KEY (s_w_id, s_i_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE customer (
  c_id           INT      NOT NULL,
  c_d_id         INT      NOT NULL,
  c_w_id         INT      NOT NULL,
  c_first        CHAR(10) NOT NULL,
  c_middle       CHAR(2)  NOT NULL,
  c_last         CHAR(10) NOT NULL,
  c_street_1     CHAR(20) NOT NULL,
  c_street_2     CHAR(20) NOT NULL,
  c_city         CHAR(10) NOT NULL,
  c_state        CHAR(2)  NOT NULL,
  c_zip          CHAR(8)  NOT NULL,
  c_phone        CHAR(16) NOT NULL,
  c_since        DATETIME NOT NULL,
  c_credit       CHAR(2)  NOT NULL,
  c_credit_lim   DOUBLE   NOT NULL,
  c_discount     DOUBLE   NOT NULL,
  c_balance      DOUBLE   NOT NULL,
  c_ytd_payment  DOUBLE   NOT NULL,
  c_payment_cnt  INT      NOT NULL,
  c_delivery_cnt INT      NOT NULL,
  c_data         CHAR(50) NOT NULL,
  PRIMARY KEY (c_w_id, c_d_id, c_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE history (
  h_c_id   INT      NOT NULL,
  h_c_d_id INT      NOT NULL,
  h_c_w_id INT      NOT NULL,
  h_d_id   INT      NOT NULL,
  h_w_id   INT      NOT NULL,
  h_date   DATETIME NOT NULL,
  h_amount DOUBLE   NOT NULL,
  h_data   CHAR(50) NOT NULL,
  -- One history row per customer, so the customer's key identifies it.
  PRIMARY KEY (h_c_w_id, h_c_d_id, h_c_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE orders (
  o_id         INT      NOT NULL,
  o_d_id       INT      NOT NULL,
  o_w_id       INT      NOT NULL,
  o_c_id       INT      NOT NULL,
  o_entry_d    DATETIME NOT NULL,
  o_carrier_id INT      NOT NULL,
  o_ol_cnt     INT      NOT NULL,
  o_all_local  INT      NOT NULL,
  PRIMARY KEY (o_w_id, o_d_id, o_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE new_orders (
  no_o_id INT NOT NULL,
  no_d_id INT NOT NULL,
  no_w_id INT NOT NULL,
  PRIMARY KEY (no_w_id, no_d_id, no_o_id)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;

CREATE TABLE order_line (
  ol_o_id        INT      NOT NULL,
  ol_d_id        INT      NOT NULL,
  ol_w_id        INT      NOT NULL,
  ol_number      INT      NOT NULL,
  ol_i_id        INT      NOT NULL,
  ol_supply_w_id INT      NOT NULL,
  ol_delivery_d  DATETIME NOT NULL,
  ol_quantity    INT      NOT NULL,
  ol_amount      DOUBLE   NOT NULL,
  ol_dist_info   CHAR(24) NOT NULL,
  PRIMARY KEY (ol_w_id, ol_d_id, ol_o_id, ol_number)
) ENGINE = InnoDB DEFAULT CHARSET = ascii;
