/*
 * Divides a server's free connections among the tables of a load. The count of free connections is
 * polled until one is there or time runs out, then checked against the steps asked for. Each
 * table's share follows its estimated bytes, and tables whose shares do not fit together are split
 * into rounds, so that no round needs more sessions than are available.
 */
#include "load/shared_sessions.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include "load/load_error.h"
#include "output/size_estimate.h"

namespace tpccgen {

session_plan plan_sessions(
    std::size_t available, std::size_t jobs,
    const std::function<std::size_t(std::size_t table, std::size_t budget)>& sessions_of) {
  session_plan plan;
  // Each call overwrites the plan, so the last budget tried is the one it keeps.
  const auto fill = [&](std::size_t budget) {
    plan.budget = budget;
    for (std::size_t table = 0; table < k_table_count; ++table) {
      // Capped so that every table fits a round of its own.
      plan.sessions[table] = std::min(sessions_of(table, budget), available);
    }
    return std::accumulate(plan.sessions.begin(), plan.sessions.end(), std::size_t{0});
  };
  // Minimums per table can exceed `available` even at budget 1: nine tables of one session each
  // with 4 available make rounds of 4, 4 and 1.
  std::size_t budget = std::max<std::size_t>(1, std::min(jobs, available));
  while (fill(budget) > available && budget > 1) --budget;
  // The largest first, each into the first round with room for it.
  std::array<std::size_t, k_table_count> order{};
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return plan.sessions[a] > plan.sessions[b];
  });
  std::vector<std::size_t> room;
  for (const std::size_t table : order) {
    std::size_t round = 0;
    while (round < room.size() && room[round] < plan.sessions[table]) ++round;
    if (round == room.size()) {
      plan.rounds.emplace_back();
      room.push_back(available);
    }
    plan.rounds[round].set(table);
    room[round] -= plan.sessions[table];
  }
  return plan;
}

void lead_with(session_plan& plan, std::size_t leading) {
  // With several rounds the sessions are already short, and the plan stays as it is.
  if (plan.rounds.size() != 1) return;
  table_set others = plan.rounds.front();
  others.reset(leading);
  plan.rounds = {table_set().set(leading), others};
  plan.keys_beside_rounds = true;
}

double table_bytes_per_warehouse(std::size_t table, std::string_view rules, int warehouses) {
  const table_entry& entry = k_tables[table];
  const auto bytes =
      static_cast<double>(estimated_table_bytes(entry, rules, compression::none, 1, 1));
  // A table of fixed size is spread over the warehouses, to compare with those that grow with
  // them.
  return entry.per_warehouse ? bytes : bytes / std::max(1, warehouses);
}

std::size_t table_session_share(std::size_t table, std::size_t budget, std::string_view rules,
                                int warehouses) {
  double total = 0;
  for (std::size_t t = 0; t < k_table_count; ++t)
    total += table_bytes_per_warehouse(t, rules, warehouses);
  const double own = table_bytes_per_warehouse(table, rules, warehouses);
  const auto share =
      static_cast<std::size_t>(std::lround(static_cast<double>(budget) * own / total));
  // Rounding and this minimum can push the sum over the budget: of 10 sessions, 26% gets 3 and 1%
  // gets 1. plan_sessions() then lowers the budget.
  return std::max<std::size_t>(1, share);
}

free_connections wait_for_free_connections(const std::function<free_connections()>& free_now,
                                           const connection_wait& wait) {
  free_connections room = free_now();
  const auto deadline = std::chrono::steady_clock::now() + wait.most;
  // When `most` is below 1, waiting cannot help, so it returns at once.
  while (room.available < 1 && room.most >= 1) {
    if (std::chrono::steady_clock::now() >= deadline) {
      room.reason +=
          " (none came free within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait.most).count()) +
          " s)";
      break;
    }
    std::this_thread::sleep_for(wait.between);
    room = free_now();
  }
  return room;
}

std::size_t checked_available_sessions(long available, const std::string& reason,
                                       const load_steps& steps) {
  const bool needs_sessions = has_step(steps, load_step::rows) || has_step(steps, load_step::keys);
  if (available < 1 && needs_sessions) {
    throw load_error(
        "connect: the load needs 2 connections, this one and one to stream the rows and build "
        "the keys through, but has only this one: " +
        reason);
  }
  // Raised to 1 before the cast, since a negative count would turn into a huge one.
  return static_cast<std::size_t>(std::max(1L, available));
}

}  // namespace tpccgen
