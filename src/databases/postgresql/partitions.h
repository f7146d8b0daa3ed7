// The partitioned tables of a PostgreSQL load (--partitions N): the six tables keyed by
// warehouse (stock, customer, history, orders, new_orders, order_line) each split by range of
// warehouse into N partitions of as equal warehouse counts as W allows (the arithmetic:
// load/warehouse_partitions.h); warehouse, district and item stay plain, as they are small.
// Each partition is a table of its own, named after its table ("stock_p3"), whose rows stream
// on their own and whose keys are built as soon as they are in, side by side with other
// partitions' keys; the parents' keys come last and take the partitions' own as theirs, so
// that no row is read twice.
//
// The order of the keys, as measured on PostgreSQL 15: each partition's primary key, lookup
// indexes and statistics; once a table's partitions have their primary keys, the parent's
// primary key (which attaches them at once); each partition's foreign keys added NOT VALID
// (which only enters the catalogue, but takes a lock on the referenced table, so they go one at
// a time), then validated side by side; then each parent's foreign key, which finds its
// partitions' validated ones and attaches them without a check.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "load/key_scheduler.h"
#include "load/server_load.h"
#include "load/table_name_map.h"
#include "load/warehouse_partitions.h"

namespace tpccgen {

// A name of `table` or of one of its indexes ("stock", "stock_pkey") as it is for partition k:
// the table's name followed by "_p<k>" ("stock_p3", "stock_p3_pkey"), as index names are
// unique in a schema. A partition's foreign keys take their parent's names.
std::string partition_name(std::string_view name, std::string_view table, int partition);

// The relations of `table` that hold its rows: itself, or with `partitions` above 0 and a
// table partitioned by warehouse, its partitions in order.
std::vector<std::string> row_relations(std::string_view table, int partitions);

// The statements that create one table of a CREATE TABLE statement of the schema: as it is for
// a plain table; for a partitioned one, the parent "... PARTITION BY RANGE (column)", then its
// partitions "CREATE TABLE stock_p1 PARTITION OF stock FOR VALUES FROM (1) TO (3)".
std::vector<std::string> partitioned_create_sql(const std::string& create_table, int warehouses,
                                                int partitions);

// The keys of `keys_script` (a schema's primary keys, lookup indexes and foreign keys) for
// tables partitioned into `partitions`, in the order described above (every parent's job after
// its partitions', every foreign key after the primary keys; so that dropping them in reverse
// drops each before what it depends on); the foreign keys only `with_foreign_keys`. A job's
// cost is its tables' megabytes at this W under the rule set named `rules`, shared by the
// partitions by their warehouses. The statements and names take the tables' names in `names`.
// A keys step run on its own opens `budget` sessions for them.
key_plan partitioned_key_plan(std::string_view keys_script, std::string_view rules,
                              int warehouses, int partitions, bool with_foreign_keys,
                              const table_name_map& names, std::size_t budget);

}  // namespace tpccgen
