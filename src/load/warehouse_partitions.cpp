#include "load/warehouse_partitions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace tpccgen {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> k_partition_columns = {{
    {"stock", "s_w_id"},
    {"customer", "c_w_id"},
    // By the customer's warehouse: the order its rows are written in, and its key's first column.
    {"history", "h_c_w_id"},
    {"orders", "o_w_id"},
    {"new_orders", "no_w_id"},
    {"order_line", "ol_w_id"},
}};

// The most partitions --partitions auto takes: at W = 20 on 15 sessions, the keys step took 5.3
// to 5.5 s with 5 partitions, 3.9 to 7.5 s with 10, 4.8 s with 15 and 12.7 s with 20 (stock then
// probed), against 14.2 to 15.6 s unpartitioned, in the same minutes.
constexpr int k_auto_partitions_most = 10;

}  // namespace

std::vector<partition_span> partition_spans(int warehouses, int partitions) {
  std::vector<partition_span> spans;
  spans.reserve(static_cast<std::size_t>(partitions));
  const auto end_of = [&](int k) {
    return static_cast<int>(std::int64_t{k} * warehouses / partitions);
  };
  for (int k = 1; k <= partitions; ++k) spans.push_back({end_of(k - 1) + 1, end_of(k)});
  return spans;
}

int partition_of(int warehouse, int warehouses, int partitions) {
  // The first k whose end, k * W / N rounded down, reaches the warehouse.
  const std::int64_t product = std::int64_t{warehouse} * partitions;
  return static_cast<int>((product + warehouses - 1) / warehouses);
}

int auto_partition_count(int warehouses, int jobs) {
  return std::min(warehouses, std::clamp(jobs, 2, k_auto_partitions_most));
}

std::string_view partition_column(std::string_view table) {
  const auto* found =
      std::find_if(k_partition_columns.begin(), k_partition_columns.end(),
                   [&](const auto& entry) { return entry.first == table; });
  return found != k_partition_columns.end() ? found->second : std::string_view();
}

std::size_t partition_relation(std::size_t table, int partition, int partitions) {
  return k_table_count + table * static_cast<std::size_t>(partitions) +
         static_cast<std::size_t>(partition - 1);
}

std::size_t relation_count(int partitions) {
  return k_table_count * (1 + static_cast<std::size_t>(partitions));
}

int warehouse_partitions::holding(const table_entry& table, int warehouse) const {
  if (partitions_ == 0 || partition_column(table.name).empty()) return 0;
  return partition_of(warehouse, warehouses_, partitions_);
}

bool warehouse_partitions::starts_partition(int warehouse) const {
  return partitions_ > 0 && (warehouse == 1 || ends_partition(warehouse - 1));
}

bool warehouse_partitions::ends_partition(int warehouse) const {
  return partitions_ > 0 && partition_of(warehouse, warehouses_, partitions_) !=
                                partition_of(warehouse + 1, warehouses_, partitions_);
}

int warehouse_partitions::range_end(int first, int range_size, int last) const {
  int end = std::min(last, first + range_size - 1);
  if (partitions_ > 0) {
    const int partition = partition_of(first, warehouses_, partitions_);
    end = std::min(end, partition_spans(warehouses_, partitions_)
                            [static_cast<std::size_t>(partition - 1)].last);
  }
  return end;
}

}  // namespace tpccgen
