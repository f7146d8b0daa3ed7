-- The benchmark's twelve consistency conditions, one query each, for PostgreSQL, SQLite and
-- MySQL/MariaDB alike. Each query returns the rows that break its condition, first column the
-- condition broken, so a consistent database makes every query return nothing:
--   psql --no-psqlrc -At -f schema/tpcc/consistency.sql
--   sqlite3 DB_FILE < schema/tpcc/consistency.sql
--   mysql --batch --skip-column-names DATABASE < schema/tpcc/consistency.sql
-- Conditions 8, 9, 10 and 11 hold for a database as loaded (and 8 to 10 as long as no history
-- row is purged; 11 until the first new order is delivered). Sums of money are compared
-- rounded to cents, so that SQLite, which keeps money as binary reals, compares them as the
-- others do.

-- 1. The warehouse's year-to-date total is the sum of its districts'.
SELECT 'condition 1: w_ytd <> sum(d_ytd)' AS violation, w_id, w_ytd, d.total
  FROM warehouse
  LEFT JOIN (SELECT d_w_id, SUM(d_ytd) AS total FROM district GROUP BY d_w_id) d
    ON d.d_w_id = w_id
 WHERE ROUND(w_ytd, 2) <> ROUND(COALESCE(d.total, 0), 2);

-- 2. The district's next order number follows its last order, and its last new order.
SELECT 'condition 2: d_next_o_id - 1 <> max(o_id) or max(no_o_id)' AS violation,
       d_w_id, d_id, d_next_o_id, o.last_order, n.last_new_order
  FROM district
  LEFT JOIN (SELECT o_w_id, o_d_id, MAX(o_id) AS last_order
               FROM orders GROUP BY o_w_id, o_d_id) o
    ON o.o_w_id = d_w_id AND o.o_d_id = d_id
  LEFT JOIN (SELECT no_w_id, no_d_id, MAX(no_o_id) AS last_new_order
               FROM new_orders GROUP BY no_w_id, no_d_id) n
    ON n.no_w_id = d_w_id AND n.no_d_id = d_id
 WHERE d_next_o_id - 1 <> COALESCE(o.last_order, 0)
    OR (n.last_new_order IS NOT NULL AND n.last_new_order <> d_next_o_id - 1);

-- 3. A district's new orders are a run of consecutive order numbers.
SELECT 'condition 3: max(no_o_id) - min(no_o_id) + 1 <> count(new_orders)' AS violation,
       no_w_id, no_d_id, MIN(no_o_id), MAX(no_o_id), COUNT(*)
  FROM new_orders
 GROUP BY no_w_id, no_d_id
HAVING MAX(no_o_id) - MIN(no_o_id) + 1 <> COUNT(*);

-- 4. A district's orders count as many lines as it has order lines.
SELECT 'condition 4: sum(o_ol_cnt) <> count(order_line)' AS violation,
       d_w_id, d_id, o.lines_ordered, l.order_lines
  FROM district
  LEFT JOIN (SELECT o_w_id, o_d_id, SUM(o_ol_cnt) AS lines_ordered
               FROM orders GROUP BY o_w_id, o_d_id) o
    ON o.o_w_id = d_w_id AND o.o_d_id = d_id
  LEFT JOIN (SELECT ol_w_id, ol_d_id, COUNT(*) AS order_lines
               FROM order_line GROUP BY ol_w_id, ol_d_id) l
    ON l.ol_w_id = d_w_id AND l.ol_d_id = d_id
 WHERE COALESCE(o.lines_ordered, 0) <> COALESCE(l.order_lines, 0);

-- 5. An order has no carrier exactly when it is a new order.
SELECT 'condition 5: o_carrier_id IS NULL <> (the order is a new order)' AS violation,
       o_w_id, o_d_id, o_id, o_carrier_id
  FROM orders
  LEFT JOIN new_orders ON no_w_id = o_w_id AND no_d_id = o_d_id AND no_o_id = o_id
 WHERE (o_carrier_id IS NULL AND no_o_id IS NULL)
    OR (o_carrier_id IS NOT NULL AND no_o_id IS NOT NULL);

-- 6. An order has as many lines as its o_ol_cnt.
SELECT 'condition 6: o_ol_cnt <> count(order_line of the order)' AS violation,
       o_w_id, o_d_id, o_id, o_ol_cnt, COALESCE(l.order_lines, 0)
  FROM orders
  LEFT JOIN (SELECT ol_w_id, ol_d_id, ol_o_id, COUNT(*) AS order_lines
               FROM order_line GROUP BY ol_w_id, ol_d_id, ol_o_id) l
    ON l.ol_w_id = o_w_id AND l.ol_d_id = o_d_id AND l.ol_o_id = o_id
 WHERE o_ol_cnt <> COALESCE(l.order_lines, 0);

-- 7. A line has no delivery date exactly when its order has no carrier.
SELECT 'condition 7: ol_delivery_d IS NULL <> o_carrier_id IS NULL' AS violation,
       ol_w_id, ol_d_id, ol_o_id, ol_number, ol_delivery_d, o_carrier_id
  FROM order_line
  JOIN orders ON o_w_id = ol_w_id AND o_d_id = ol_d_id AND o_id = ol_o_id
 WHERE (ol_delivery_d IS NULL AND o_carrier_id IS NOT NULL)
    OR (ol_delivery_d IS NOT NULL AND o_carrier_id IS NULL);

-- 8. The warehouse's year-to-date total is the sum of the payments made to it.
SELECT 'condition 8: w_ytd <> sum(h_amount)' AS violation, w_id, w_ytd, h.total
  FROM warehouse
  LEFT JOIN (SELECT h_w_id, SUM(h_amount) AS total FROM history GROUP BY h_w_id) h
    ON h.h_w_id = w_id
 WHERE ROUND(w_ytd, 2) <> ROUND(COALESCE(h.total, 0), 2);

-- 9. The district's year-to-date total is the sum of the payments made to it.
SELECT 'condition 9: d_ytd <> sum(h_amount)' AS violation, d_w_id, d_id, d_ytd, h.total
  FROM district
  LEFT JOIN (SELECT h_w_id, h_d_id, SUM(h_amount) AS total
               FROM history GROUP BY h_w_id, h_d_id) h
    ON h.h_w_id = d_w_id AND h.h_d_id = d_id
 WHERE ROUND(d_ytd, 2) <> ROUND(COALESCE(h.total, 0), 2);

-- 10. The customer's balance is what was delivered to them less what they paid.
SELECT 'condition 10: c_balance <> sum(delivered ol_amount) - sum(h_amount)' AS violation,
       c_w_id, c_d_id, c_id, c_balance, COALESCE(d.delivered, 0) - COALESCE(h.paid, 0)
  FROM customer
  LEFT JOIN (SELECT o_w_id, o_d_id, o_c_id, SUM(ol_amount) AS delivered
               FROM orders
               JOIN order_line ON ol_w_id = o_w_id AND ol_d_id = o_d_id AND ol_o_id = o_id
              WHERE ol_delivery_d IS NOT NULL
              GROUP BY o_w_id, o_d_id, o_c_id) d
    ON d.o_w_id = c_w_id AND d.o_d_id = c_d_id AND d.o_c_id = c_id
  LEFT JOIN (SELECT h_c_w_id, h_c_d_id, h_c_id, SUM(h_amount) AS paid
               FROM history GROUP BY h_c_w_id, h_c_d_id, h_c_id) h
    ON h.h_c_w_id = c_w_id AND h.h_c_d_id = c_d_id AND h.h_c_id = c_id
 WHERE ROUND(c_balance, 2) <> ROUND(COALESCE(d.delivered, 0) - COALESCE(h.paid, 0), 2);

-- 11. Every district has 2100 orders that are not new orders.
SELECT 'condition 11: count(orders) - count(new_orders) <> 2100' AS violation,
       d_w_id, d_id, o.orders_placed, n.new_orders_open
  FROM district
  LEFT JOIN (SELECT o_w_id, o_d_id, COUNT(*) AS orders_placed
               FROM orders GROUP BY o_w_id, o_d_id) o
    ON o.o_w_id = d_w_id AND o.o_d_id = d_id
  LEFT JOIN (SELECT no_w_id, no_d_id, COUNT(*) AS new_orders_open
               FROM new_orders GROUP BY no_w_id, no_d_id) n
    ON n.no_w_id = d_w_id AND n.no_d_id = d_id
 WHERE COALESCE(o.orders_placed, 0) - COALESCE(n.new_orders_open, 0) <> 2100;

-- 12. The customer's balance and payments add up to what was delivered to them.
SELECT 'condition 12: c_balance + c_ytd_payment <> sum(delivered ol_amount)' AS violation,
       c_w_id, c_d_id, c_id, c_balance, c_ytd_payment, COALESCE(d.delivered, 0)
  FROM customer
  LEFT JOIN (SELECT o_w_id, o_d_id, o_c_id, SUM(ol_amount) AS delivered
               FROM orders
               JOIN order_line ON ol_w_id = o_w_id AND ol_d_id = o_d_id AND ol_o_id = o_id
              WHERE ol_delivery_d IS NOT NULL
              GROUP BY o_w_id, o_d_id, o_c_id) d
    ON d.o_w_id = c_w_id AND d.o_d_id = c_d_id AND d.o_c_id = c_id
 WHERE ROUND(c_balance + c_ytd_payment, 2) <> ROUND(COALESCE(d.delivered, 0), 2);
