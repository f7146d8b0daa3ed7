-- The nine tables of tpccgen's CSV files, for PostgreSQL 15 or later.
--
-- Columns are in the order of each file's header, so COPY ... (FORMAT csv, HEADER match) loads
-- a file as it is. Every value the generator writes fits its column:
--   integer            key numbers, counts and uniform integers (all below 2^31)
--   char(n)            the fixed-length random strings: exactly n letters and digits
--   double precision   the reals, written with 6 significant digits, some in scientific
--                      notation such as 7.5e-05
--   timestamp          the dates, "YYYY-MM-DD HH:MM:SS" in the generating machine's local time
--
-- No keys here: postgresql-keys.sql adds the primary and foreign keys once the rows are in,
-- which builds each index in one sort instead of row by row.

CREATE TABLE warehouse (
  w_id        integer          NOT NULL,
  w_name      char(10)         NOT NULL,
  w_street_1  char(15)         NOT NULL,
  w_street_2  char(15)         NOT NULL,
  w_city      char(10)         NOT NULL,
  w_state     char(2)          NOT NULL,
  w_zip       char(8)          NOT NULL,
  w_tax       double precision NOT NULL,
  w_ytd       double precision NOT NULL
);

CREATE TABLE district (
  d_id        integer          NOT NULL,
  d_w_id      integer          NOT NULL,
  d_name      char(10)         NOT NULL,
  d_street_1  char(15)         NOT NULL,
  d_street_2  char(15)         NOT NULL,
  d_city      char(10)         NOT NULL,
  d_state     char(2)          NOT NULL,
  d_zip       char(8)          NOT NULL,
  d_tax       double precision NOT NULL,
  d_ytd       double precision NOT NULL,
  d_next_o_id integer          NOT NULL
);

CREATE TABLE item (
  i_id        integer          NOT NULL,
  i_im_id     integer          NOT NULL,
  i_name      char(20)         NOT NULL,
  i_price     double precision NOT NULL,
  i_data      char(30)         NOT NULL
);

CREATE TABLE stock (
  s_i_id       integer          NOT NULL,
  s_w_id       integer          NOT NULL,
  s_quantity   integer          NOT NULL,
  s_dist_01    char(24)         NOT NULL,
  s_dist_02    char(24)         NOT NULL,
  s_dist_03    char(24)         NOT NULL,
  s_dist_04    char(24)         NOT NULL,
  s_dist_05    char(24)         NOT NULL,
  s_dist_06    char(24)         NOT NULL,
  s_dist_07    char(24)         NOT NULL,
  s_dist_08    char(24)         NOT NULL,
  s_dist_09    char(24)         NOT NULL,
  s_dist_10    char(24)         NOT NULL,
  s_ytd        double precision NOT NULL,
  s_order_cnt  integer          NOT NULL,
  s_remote_cnt integer          NOT NULL,
  s_data       char(50)         NOT NULL
);

CREATE TABLE customer (
  c_id           integer          NOT NULL,
  c_d_id         integer          NOT NULL,
  c_w_id         integer          NOT NULL,
  c_first        char(10)         NOT NULL,
  c_middle       char(2)          NOT NULL,
  c_last         char(10)         NOT NULL,
  c_street_1     char(20)         NOT NULL,
  c_street_2     char(20)         NOT NULL,
  c_city         char(10)         NOT NULL,
  c_state        char(2)          NOT NULL,
  c_zip          char(8)          NOT NULL,
  c_phone        char(16)         NOT NULL,
  c_since        timestamp        NOT NULL,
  c_credit       char(2)          NOT NULL,
  c_credit_lim   double precision NOT NULL,
  c_discount     double precision NOT NULL,
  c_balance      double precision NOT NULL,
  c_ytd_payment  double precision NOT NULL,
  c_payment_cnt  integer          NOT NULL,
  c_delivery_cnt integer          NOT NULL,
  c_data         char(50)         NOT NULL
);

CREATE TABLE history (
  h_c_id   integer          NOT NULL,
  h_c_d_id integer          NOT NULL,
  h_c_w_id integer          NOT NULL,
  h_d_id   integer          NOT NULL,
  h_w_id   integer          NOT NULL,
  h_date   timestamp        NOT NULL,
  h_amount double precision NOT NULL,
  h_data   char(50)         NOT NULL
);

CREATE TABLE orders (
  o_id         integer   NOT NULL,
  o_d_id       integer   NOT NULL,
  o_w_id       integer   NOT NULL,
  o_c_id       integer   NOT NULL,
  o_entry_d    timestamp NOT NULL,
  o_carrier_id integer   NOT NULL,
  o_ol_cnt     integer   NOT NULL,
  o_all_local  integer   NOT NULL
);

CREATE TABLE new_orders (
  no_o_id integer NOT NULL,
  no_d_id integer NOT NULL,
  no_w_id integer NOT NULL
);

CREATE TABLE order_line (
  ol_o_id        integer          NOT NULL,
  ol_d_id        integer          NOT NULL,
  ol_w_id        integer          NOT NULL,
  ol_number      integer          NOT NULL,
  ol_i_id        integer          NOT NULL,
  ol_supply_w_id integer          NOT NULL,
  ol_delivery_d  timestamp        NOT NULL,
  ol_quantity    integer          NOT NULL,
  ol_amount      double precision NOT NULL,
  ol_dist_info   char(24)         NOT NULL
);
