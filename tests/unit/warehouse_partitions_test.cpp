// The arithmetic of a load's partitions: their warehouse spans cover 1..W without a gap in
// counts that differ by one at most, the ranges of rows keep within one partition, and the
// partitions' relations follow the nine tables' in the key scheduler's numbering.
#include "load/warehouse_partitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tables/registry.h"

namespace tpccgen {
namespace {

// Small cases are compared span by span. Larger ones are checked by property: contiguous,
// non-empty, and sizes at most one apart.
TEST(PartitionSpans, CoverTheWarehousesInCountsThatDifferByOneAtMost) {
  struct example {
    int warehouses;
    int partitions;
    std::vector<std::pair<int, int>> spans;
  };
  // The expected ends match k * warehouses / partitions rounded down. For 10 in 4 that gives 2, 5,
  // 7 and 10, so the larger spans are spread out rather than gathered at one side.
  for (const example& known : std::vector<example>{
           {4, 2, {{1, 2}, {3, 4}}},
           {4, 3, {{1, 1}, {2, 2}, {3, 4}}},
           {1, 1, {{1, 1}}},
           {7, 7, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
           {10, 4, {{1, 2}, {3, 5}, {6, 7}, {8, 10}}},
       }) {
    std::vector<std::pair<int, int>> spans;
    for (const partition_span& span : partition_spans(known.warehouses, known.partitions)) {
      spans.emplace_back(span.first, span.last);
    }
    EXPECT_EQ(spans, known.spans) << known.warehouses << " in " << known.partitions;
  }
  // The pairs mix exact division (20 in 10), remainders, and 257 in 256, where just one span can
  // hold two warehouses.
  for (const auto& [warehouses, partitions] :
       std::vector<std::pair<int, int>>{{20, 10}, {100, 7}, {100000, 256}, {257, 256}, {3, 2}}) {
    const std::vector<partition_span> spans = partition_spans(warehouses, partitions);
    ASSERT_EQ(spans.size(), static_cast<std::size_t>(partitions));
    int next = 1;
    int fewest = warehouses;
    int most = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      // Each span has to start right after the previous one ended, which rules out both gaps and
      // overlaps.
      ASSERT_EQ(spans[k].first, next);
      fewest = std::min(fewest, spans[k].last - spans[k].first + 1);
      most = std::max(most, spans[k].last - spans[k].first + 1);
      // partition_of must invert the spans. Both edges are tried because an off-by-one shows
      // there, and the result counts from 1 while k counts from 0.
      for (int w : {spans[k].first, spans[k].last}) {
        EXPECT_EQ(partition_of(w, warehouses, partitions), static_cast<int>(k + 1)) << w;
      }
      next = spans[k].last + 1;
    }
    EXPECT_EQ(next, warehouses + 1);
    EXPECT_GE(fewest, 1);
    EXPECT_LE(most - fewest, 1);
  }
}

TEST(PartitionSpans, AutoTakesOnePerSessionFromTwoToTenAndAtMostW) {
  // Fifteen sessions are capped at 10 and one session is raised to 2, but the warehouse count wins
  // over both, so a single warehouse gives 1.
  EXPECT_EQ(auto_partition_count(20, 15), 10);
  EXPECT_EQ(auto_partition_count(100, 4), 4);
  EXPECT_EQ(auto_partition_count(20, 1), 2);
  EXPECT_EQ(auto_partition_count(3, 8), 3);
  EXPECT_EQ(auto_partition_count(1, 8), 1);
}

TEST(WarehousePartitions, RangesKeepWithinAPartitionOfTheTablesKeyedByWarehouse) {
  // A default-constructed value stands for a load without partitions.
  const warehouse_partitions none;
  const warehouse_partitions three(10, 3);  // warehouses 1..3, 4..6, 7..10
  const table_entry& stock = *find_table("stock");
  const table_entry& district = *find_table("district");
  const struct {
    // The plain end is first + range_size - 1, capped at last; partitions cap it again. From 5
    // with size 10, 14 becomes 10 without partitions and 6 with three.
    int first, range_size, last;
    int none_end, three_end;
  } ranges[] = {
      {1, 4, 10, 4, 3},   // cut at the end of partition 1
      {4, 2, 10, 5, 5},   // within partition 2
      {5, 10, 10, 10, 6},
      {7, 8, 9, 9, 9},    // the run's last warehouse comes first
      {10, 1, 10, 10, 10},
  };
  for (const auto& range : ranges) {
    EXPECT_EQ(none.range_end(range.first, range.range_size, range.last), range.none_end);
    EXPECT_EQ(three.range_end(range.first, range.range_size, range.last), range.three_end)
        << range.first << " + " << range.range_size;
  }
  // Partitions count from 1, which leaves 0 to mean that the row's table has none.
  EXPECT_EQ(none.holding(stock, 5), 0);
  EXPECT_EQ(three.holding(stock, 5), 2);
  EXPECT_EQ(three.holding(stock, 7), 3);
  EXPECT_EQ(three.holding(district, 7), 0);  // district stays plain
  std::vector<int> ends;
  for (int warehouse = 1; warehouse <= 10; ++warehouse) {
    if (three.ends_partition(warehouse)) ends.push_back(warehouse);
    EXPECT_FALSE(none.ends_partition(warehouse));
  }
  EXPECT_EQ(ends, (std::vector<int>{3, 6, 10}));
  // TPC-C's history has two warehouse columns, h_c_w_id and h_w_id, so the choice is pinned here.
  // An empty name marks a table that isn't partitioned.
  EXPECT_EQ(partition_column("history"), "h_c_w_id");
  EXPECT_EQ(partition_column("district"), "");
  // Relations count from 0 with the tables first, so the first table's partition 1 comes directly
  // after them, and the last table's last partition has the highest number.
  EXPECT_EQ(partition_relation(0, 1, 3), k_table_count);
  EXPECT_EQ(partition_relation(k_table_count - 1, 3, 3) + 1, relation_count(3));
}

}  // namespace
}  // namespace tpccgen
