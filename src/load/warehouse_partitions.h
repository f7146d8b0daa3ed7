// The tables keyed by warehouse (stock, customer, history, orders, new_orders, order_line) cut
// by range of warehouse into partitions (--partitions N); warehouse, district and item stay
// plain, as they are small. A load that partitions its tables sends each range of rows within
// one partition, so that each partition's rows stream and commit on their own, and numbers
// the partitions as relations of the keys step. Plain values and pure functions; safe from any
// thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "tables/registry.h"

namespace tpccgen {

// The most partitions a table may have: each foreign key into a partitioned table gives every
// partition of the referencing table triggers on every partition of the referenced one, N x N.
inline constexpr int k_max_partitions = 256;

// The warehouses first..last of one partition.
struct partition_span {
  int first = 1;
  int last = 1;
};

// The spans of the partitions of warehouses 1..warehouses, in order: partition k (from 1)
// holds warehouses (k - 1) * W / N + 1 .. k * W / N, so that their counts differ by one at most.
// REQUIRES: 1 <= partitions <= warehouses
std::vector<partition_span> partition_spans(int warehouses, int partitions);

// The partition (from 1) that holds `warehouse`. REQUIRES: 1 <= warehouse <= warehouses
int partition_of(int warehouse, int warehouses, int partitions);

// The partition count --partitions auto takes for W warehouses and `jobs` sessions: one per
// session, at least 2 and at most 10, and at most W.
int auto_partition_count(int warehouses, int jobs);

// The column a table is partitioned by, empty for the tables that stay plain.
std::string_view partition_column(std::string_view table);

// The relations of a partitioned load as the key scheduler counts them, for the rows that must
// be in and for the locks: each of the nine tables by its place in k_tables (a partitioned one
// as its parent, whose rows are in once all its partitions' are), then partition k of table t
// at k_table_count + t * partitions + k - 1.
std::size_t partition_relation(std::size_t table, int partition, int partitions);
std::size_t relation_count(int partitions);

// The partitions of warehouses 1..W that a load's tables keyed by warehouse are in, none for
// a load that partitions nothing.
class warehouse_partitions {
 public:
  warehouse_partitions() = default;
  // REQUIRES: partitions == 0 (none), or 1 <= partitions <= warehouses
  warehouse_partitions(int warehouses, int partitions)
      : warehouses_(warehouses), partitions_(partitions) {}

  int count() const { return partitions_; }
  // The partition (from 1) that holds `warehouse`'s rows of `table`, 0 for an unpartitioned
  // table.
  int holding(const table_entry& table, int warehouse) const;
  // Whether `warehouse` is the first, or the last, of its partition.
  bool starts_partition(int warehouse) const;
  bool ends_partition(int warehouse) const;
  // The last warehouse of the range of rows that starts at `first`: at most `range_size`
  // warehouses, none past `last` nor past the end of the partition `first` is in.
  int range_end(int first, int range_size, int last) const;

 private:
  int warehouses_ = 0;
  int partitions_ = 0;
};

}  // namespace tpccgen
