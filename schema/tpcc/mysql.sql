-- The nine tables of tpccgen's CSV files written with --rules tpcc (the benchmark's own
-- population), for MySQL 8 and MariaDB 10.5 or later (InnoDB).
--
-- Columns are in the order of each file's header. Every value the generator writes fits its
-- column:
--   INT             key numbers, counts and the uniform integers
--   VARCHAR(n)      the strings of varying length, at most n characters
--   CHAR(n)         the strings of exactly n characters (states, zips, phones, dist info)
--   DECIMAL(p,s)    money with 2 decimals and rates with 4, written as fixed decimals
--   DATETIME        the load time, "YYYY-MM-DD HH:MM:SS" in the generating machine's local time
-- The strings are ASCII, but the tables take the database's character set and collation, as a
-- driver's parameters do (a stored procedure's, or a session's left at the server's defaults):
-- a column of another character set would be converted to compare with them, which no index
-- serves.
-- o_carrier_id and ol_delivery_d are NULL for the orders not yet delivered: the file holds an
-- empty field, which load-mysql turns into NULL (LOAD DATA would store 0 or a zero date).
--
-- The primary keys are declared here, as for the basic rules (see mysql.sql); history has
-- none, since every Payment adds a row for its customer. mysql-indexes.sql adds the lookup
-- indexes and mysql-keys.sql the foreign keys after the load.

CREATE TABLE warehouse (
  w_id       INT           NOT NULL,
  w_name     VARCHAR(10)   NOT NULL,
  w_street_1 VARCHAR(20)   NOT NULL,
  w_street_2 VARCHAR(20)   NOT NULL,
  w_city     VARCHAR(20)   NOT NULL,
  w_state    CHAR(2)       NOT NULL,
  w_zip      CHAR(9)       NOT NULL,
  w_tax      DECIMAL(4,4)  NOT NULL,
  w_ytd      DECIMAL(12,2) NOT NULL,
  PRIMARY KEY (w_id)
) ENGINE = InnoDB;

CREATE TABLE district (
  d_id        INT           NOT NULL,
  d_w_id      INT           NOT NULL,
  d_name      VARCHAR(10)   NOT NULL,
  d_street_1  VARCHAR(20)   NOT NULL,
  d_street_2  VARCHAR(20)   NOT NULL,
  d_city      VARCHAR(20)   NOT NULL,
  d_state     CHAR(2)       NOT NULL,
  d_zip       CHAR(9)       NOT NULL,
  d_tax       DECIMAL(4,4)  NOT NULL,
  d_ytd       DECIMAL(12,2) NOT NULL,
  d_next_o_id INT           NOT NULL,
  PRIMARY KEY (d_w_id, d_id)
) ENGINE = InnoDB;

CREATE TABLE item (
  i_id    INT          NOT NULL,
  i_im_id INT          NOT NULL,
  i_name  VARCHAR(24)  NOT NULL,
  i_price DECIMAL(5,2) NOT NULL,
  i_data  VARCHAR(50)  NOT NULL,
  PRIMARY KEY (i_id)
) ENGINE = InnoDB;

CREATE TABLE stock (
  s_i_id       INT         NOT NULL,
  s_w_id       INT         NOT NULL,
  s_quantity   INT         NOT NULL,
  s_dist_01    CHAR(24)    NOT NULL,
  s_dist_02    CHAR(24)    NOT NULL,
  s_dist_03    CHAR(24)    NOT NULL,
  s_dist_04    CHAR(24)    NOT NULL,
  s_dist_05    CHAR(24)    NOT NULL,
  s_dist_06    CHAR(24)    NOT NULL,
  s_dist_07    CHAR(24)    NOT NULL,
  s_dist_08    CHAR(24)    NOT NULL,
  s_dist_09    CHAR(24)    NOT NULL,
  s_dist_10    CHAR(24)    NOT NULL,
  s_ytd        INT         NOT NULL,
  s_order_cnt  INT         NOT NULL,
  s_remote_cnt INT         NOT NULL,
  s_data       VARCHAR(50) NOT NULL,
  PRIMARY KEY (s_w_id, s_i_id)
) ENGINE = InnoDB;

CREATE TABLE customer (
  c_id           INT           NOT NULL,
  c_d_id         INT           NOT NULL,
  c_w_id         INT           NOT NULL,
  c_first        VARCHAR(16)   NOT NULL,
  c_middle       CHAR(2)       NOT NULL,
  c_last         VARCHAR(16)   NOT NULL,
  c_street_1     VARCHAR(20)   NOT NULL,
  c_street_2     VARCHAR(20)   NOT NULL,
  c_city         VARCHAR(20)   NOT NULL,
  c_state        CHAR(2)       NOT NULL,
  c_zip          CHAR(9)       NOT NULL,
  c_phone        CHAR(16)      NOT NULL,
  c_since        DATETIME      NOT NULL,
  c_credit       CHAR(2)       NOT NULL,
  c_credit_lim   DECIMAL(12,2) NOT NULL,
  c_discount     DECIMAL(4,4)  NOT NULL,
  c_balance      DECIMAL(12,2) NOT NULL,
  c_ytd_payment  DECIMAL(12,2) NOT NULL,
  c_payment_cnt  INT           NOT NULL,
  c_delivery_cnt INT           NOT NULL,
  c_data         VARCHAR(500)  NOT NULL,
  PRIMARY KEY (c_w_id, c_d_id, c_id)
) ENGINE = InnoDB;

CREATE TABLE history (
  h_c_id   INT          NOT NULL,
  h_c_d_id INT          NOT NULL,
  h_c_w_id INT          NOT NULL,
  h_d_id   INT          NOT NULL,
  h_w_id   INT          NOT NULL,
  h_date   DATETIME     NOT NULL,
  h_amount DECIMAL(6,2) NOT NULL,
  h_data   VARCHAR(24)  NOT NULL
) ENGINE = InnoDB;

CREATE TABLE orders (
  o_id         INT      NOT NULL,
  o_d_id       INT      NOT NULL,
  o_w_id       INT      NOT NULL,
  o_c_id       INT      NOT NULL,
  o_entry_d    DATETIME NOT NULL,
  o_carrier_id INT,
  o_ol_cnt     INT      NOT NULL,
  o_all_local  INT      NOT NULL,
  PRIMARY KEY (o_w_id, o_d_id, o_id)
) ENGINE = InnoDB;

CREATE TABLE new_orders (
  no_o_id INT NOT NULL,
  no_d_id INT NOT NULL,
  no_w_id INT NOT NULL,
  PRIMARY KEY (no_w_id, no_d_id, no_o_id)
) ENGINE = InnoDB;

CREATE TABLE order_line (
  ol_o_id        INT          NOT NULL,
  ol_d_id        INT          NOT NULL,
  ol_w_id        INT          NOT NULL,
  ol_number      INT          NOT NULL,
  ol_i_id        INT          NOT NULL,
  ol_supply_w_id INT          NOT NULL,
  ol_delivery_d  DATETIME,
  ol_quantity    INT          NOT NULL,
  ol_amount      DECIMAL(6,2) NOT NULL,
  ol_dist_info   CHAR(24)     NOT NULL,
  PRIMARY KEY (ol_w_id, ol_d_id, ol_o_id, ol_number)
) ENGINE = InnoDB;
