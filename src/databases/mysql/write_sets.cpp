#include "databases/mysql/write_sets.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "load/load_error.h"
#include "output/size_estimate.h"
#include "rules/rule_set.h"
#include "verify/row_difference.h"
#include "writer/block_layout.h"

namespace tpccgen {

namespace {

// A write-set holds about 1.05 bytes per byte of the rows' CSV text (measured on MariaDB
// 10.11 with Galera 4: the row images and their keys); the rows take at most 4/5 of the size
// limit, and the record's row what is left.
constexpr std::uint64_t k_size_share_numerator = 4;
constexpr std::uint64_t k_size_share_denominator = 5;
// The rows of a range are estimated (order_line's lines per order vary): room for 2 % more.
constexpr double k_estimate_margin = 1.02;

// What a range of a table takes, and the largest block of it a session takes at once.
struct range_need {
  double rows = 0;
  double bytes = 0;
  double block_rows = 0;
  double block_bytes = 0;
};

range_need need_of(std::size_t table, int warehouses, std::string_view rules) {
  const table_entry& entry = k_tables[table];
  const int last = entry.per_warehouse ? warehouses : 1;
  range_need need;
  need.rows = static_cast<double>(estimated_table_rows(entry, 1, last)) * k_estimate_margin;
  need.bytes =
      static_cast<double>(estimated_table_bytes(entry, rules, compression::none, 1, last)) *
      k_estimate_margin;
  const rule_set* rule_set = find_rule_set(rules);
  need.block_rows = rule_set != nullptr ? rule_set->layout_of(entry).max_block_rows : 3000.0;
  need.block_bytes = need.block_rows * need.bytes / std::max(1.0, need.rows);
  return need;
}

std::string row_limit_text(const write_set_room& room) {
  return "wsrep_max_ws_rows of " + grouped(room.row_limit);
}

std::string byte_limit_text(const write_set_room& room) {
  return "wsrep_max_ws_size of " + grouped(room.byte_limit) + " bytes";
}

// The limit that `sessions` transactions of a range of `warehouses` warehouses of `table`
// would break, or nullopt when they hold it: each session takes blocks while they fit, so a
// session holds its room less at most one block.
std::optional<std::string> broken_limit(const write_set_room& room, std::size_t table,
                                        int warehouses, std::size_t sessions,
                                        std::string_view rules) {
  const range_need need = need_of(table, warehouses, rules);
  const auto holds = [&](std::uint64_t per_session, double block, double total) {
    return per_session == UINT64_MAX ||
           (static_cast<double>(per_session) > block &&
            static_cast<double>(sessions) * (static_cast<double>(per_session) - block) >= total);
  };
  if (!holds(room.rows, need.block_rows, need.rows)) return row_limit_text(room);
  if (!holds(room.bytes, need.block_bytes, need.bytes)) return byte_limit_text(room);
  return std::nullopt;
}

std::string about(std::size_t table, int warehouses, std::string_view rules) {
  const range_need need = need_of(table, warehouses, rules);
  return "about " + grouped(static_cast<std::uint64_t>(need.rows / k_estimate_margin)) + " rows, " +
         byte_size_text(static_cast<std::uint64_t>(need.bytes / k_estimate_margin));
}

std::string sessions_text(std::size_t sessions) {
  return std::to_string(sessions) + (sessions == 1 ? " session" : " sessions");
}

}  // namespace

std::string limits_text(const write_set_room& room) {
  if (room.row_limit == 0) return byte_limit_text(room);
  if (room.byte_limit == 0) return row_limit_text(room);
  return row_limit_text(room) + " and " + byte_limit_text(room);
}

write_set_room cluster_write_set_room(server_session& session) {
  const text_rows limits =
      session.rows("SELECT @@global.wsrep_max_ws_rows, @@global.wsrep_max_ws_size", "connect");
  if (limits.empty() || limits.front().size() != 2) {
    throw load_error(
        "connect: the server did not tell its wsrep_max_ws_rows and wsrep_max_ws_size");
  }
  write_set_room room;
  room.row_limit = std::stoull(limits.front()[0]);
  room.byte_limit = std::stoull(limits.front()[1]);
  // One row, and a few hundred bytes, for the load record's row.
  if (room.row_limit > 0) room.rows = room.row_limit - 1;
  if (room.byte_limit > 0) {
    room.bytes = room.byte_limit / k_size_share_denominator * k_size_share_numerator;
    room.bytes -= std::min<std::uint64_t>(room.bytes, 512);
  }
  return room;
}

std::size_t least_sessions(const write_set_room& room, std::size_t table, const run_ranges& run) {
  if (k_tables[table].per_warehouse || !room.limited()) return 1;
  const range_need need = need_of(table, 1, run.rules);
  std::size_t sessions = 1;
  const auto take = [&](std::uint64_t per_session, double block, double total) {
    if (per_session == UINT64_MAX || static_cast<double>(per_session) <= block) return;
    sessions = std::max(
        sessions,
        static_cast<std::size_t>(std::ceil(total / (static_cast<double>(per_session) - block))));
  };
  take(room.rows, need.block_rows, need.rows);
  take(room.bytes, need.block_bytes, need.bytes);
  return sessions;
}

void check_ranges_fit(const write_set_room& room,
                      const std::array<std::size_t, k_table_count>& sessions,
                      const run_ranges& run) {
  if (!room.limited()) return;
  for (std::size_t table = 0; table < k_table_count; ++table) {
    const table_entry& entry = k_tables[table];
    if (!entry.per_warehouse && !run.with_item) continue;
    const int warehouses = entry.per_warehouse ? run.range_warehouses : 1;
    const std::optional<std::string> limit =
        broken_limit(room, table, warehouses, sessions[table], run.rules);
    if (!limit) continue;
    std::string message(entry.name);
    const std::string sessions_of =
        " fit the transactions of its " + sessions_text(sessions[table]) + " under the server's ";
    const std::string more_sessions = ": give the load more sessions (--jobs) or raise the limit";
    if (!entry.per_warehouse) {
      message += ": its rows (" + about(table, 1, run.rules) + ") do not";
      message += sessions_of;
      message += *limit;
      message += more_sessions;
      throw load_error(message);
    }
    int fitting = warehouses - 1;
    while (fitting > 0 && broken_limit(room, table, fitting, sessions[table], run.rules)) {
      --fitting;
    }
    message += ": a range of " + std::to_string(warehouses);
    message += warehouses == 1 ? " warehouse's" : " warehouses'";
    message += " rows (" + about(table, warehouses, run.rules) + ") does not";
    message += sessions_of;
    message += *limit;
    message += fitting > 0
                   ? ": --load-range " + std::to_string(fitting) + " fits, or raise the limit"
                   : more_sessions;
    throw load_error(message);
  }
}

}  // namespace tpccgen
