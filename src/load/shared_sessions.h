// How a server load's tables fit the connections it has. Each table streams over sessions of
// its own; when the server (or the database's or the user's limit) has too few connections
// for every table at once, the tables stream in rounds, one round after another, and a round
// takes the sessions the one before it gave back, so that a load needs no more than one
// connection to steer it and one to stream through.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "load/database_load.h"
#include "tables/registry.h"

namespace tpccgen {

using table_set = std::bitset<k_table_count>;

struct session_plan {
  std::size_t budget = 1;  // the sessions the keys are built on, and the tables' shares of
  std::array<std::size_t, k_table_count> sessions{};  // each table's, by k_tables index
  std::vector<table_set> rounds;  // the tables streaming side by side, round after round
};

// The plan for `available` sessions beside the steering one and the run's `jobs`:
// sessions_of(table, budget) is how many a table takes out of a budget. The budget is the
// jobs, as far as `available` allows, and smaller where all the tables at once would then
// need more than `available` but would fit with fewer each; only when even one each does not
// fit do the tables stream in rounds, the largest first.
// REQUIRES: available >= 1, jobs >= 1.
session_plan plan_sessions(
    std::size_t available, std::size_t jobs,
    const std::function<std::size_t(std::size_t table, std::size_t budget)>& sessions_of);

// The bytes a warehouse's rows of the table of k_tables index `table` take under the rule set
// named `rules`; the item table's, which a run of `warehouses` shares, as a share of one. The
// measure the sessions and the key jobs' costs are split by.
double table_bytes_per_warehouse(std::size_t table, std::string_view rules, int warehouses);

// How many sessions out of `budget` the table of k_tables index `table` streams over: its
// share of table_bytes_per_warehouse() of all the tables, at least one.
std::size_t table_session_share(std::size_t table, std::size_t budget, std::string_view rules,
                                int warehouses);

// `available`, the sessions the load may open beside its own (`reason` says what bounds them),
// as a count of at least one. Throws load_error "connect: the load needs 2 connections ...:
// <reason>" when there is none and `steps` stream rows or build keys, which need one.
std::size_t checked_available_sessions(long available, const std::string& reason,
                                       const load_steps& steps);

// The sessions a round's tables gave back, for the next round's. Thread-safe.
template <typename Session>
class idle_sessions {
 public:
  // An idle session, or null when there is none.
  Session* take() {
    const std::lock_guard lock(mutex_);
    if (idle_.empty()) return nullptr;
    Session* session = idle_.back();
    idle_.pop_back();
    return session;
  }
  void give_back(const std::vector<Session*>& sessions) {
    const std::lock_guard lock(mutex_);
    idle_.insert(idle_.end(), sessions.begin(), sessions.end());
  }

 private:
  std::mutex mutex_;
  std::vector<Session*> idle_;
};

}  // namespace tpccgen
