// The write-set limits of a Galera cluster: each transaction a node replicates may hold at most
// wsrep_max_ws_rows rows (0: any) and wsrep_max_ws_size bytes. A load's transaction is one
// session's share of a range of a table's rows and the load record's row for it, so the load
// keeps each share within the limits: a session takes the range's next block only while it
// fits (leaving it to the range's other sessions), the item table, which --load-range does not
// split, gets sessions enough, and a range that its sessions cannot hold is refused before any
// row is sent, naming the limit and the --load-range that fits. Plain functions and values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "load/server_load.h"
#include "tables/registry.h"

namespace tpccgen {

// What one session's transaction of a range may take of the rows' CSV text, with room left for
// the load record's row and for what the server adds to each row (its keys, the row images).
struct write_set_room {
  std::uint64_t rows = UINT64_MAX;
  std::uint64_t bytes = UINT64_MAX;
  std::uint64_t row_limit = 0;   // wsrep_max_ws_rows, 0: none
  std::uint64_t byte_limit = 0;  // wsrep_max_ws_size, 0: none

  bool limited() const { return row_limit != 0 || byte_limit != 0; }
};

// "wsrep_max_ws_rows of 100,000", "... and wsrep_max_ws_size of 8,388,608 bytes": the limits of a
// limited() room, for messages.
std::string limits_text(const write_set_room& room);

// The limits of the cluster `session`'s node belongs to. Throws load_error.
write_set_room cluster_write_set_room(server_session& session);

// The ranges of one run: `range_warehouses` warehouses (its --load-range, or fewer when the run
// has fewer), the item table's rows when `with_item`, under the rule set named `rules`.
struct run_ranges {
  int range_warehouses = 1;
  bool with_item = true;
  std::string_view rules = "basic";
};

// The sessions the table of k_tables index `table` needs so that its ranges fit `room`: the
// item table's, which --load-range does not split; 1 for the others.
std::size_t least_sessions(const write_set_room& room, std::size_t table, const run_ranges& run);

// Throws load_error "<table>: ..." for the first table whose ranges do not fit its `sessions`'
// transactions under `room`, naming the limit and what fits: a smaller --load-range, more
// sessions (--jobs), or a larger limit.
void check_ranges_fit(const write_set_room& room,
                      const std::array<std::size_t, k_table_count>& sessions,
                      const run_ranges& run);

}  // namespace tpccgen
