// How a server load's tables fit the connections it has. Each table streams over sessions of
// its own; when the server (or the database's or the user's limit) has too few connections
// for every table at once, the tables stream in rounds, one round after another, and a round
// takes the sessions the one before it gave back, so that a load needs no more than one
// connection to steer it and one to stream through. Loads side by side (the shards' rows
// steps) share the server's connections as they come: a load that finds none free waits for
// some, and a table whose connection the server refuses goes on with the sessions it has, or
// with none waits for one, within the run's --reconnect-wait.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "load/database_load.h"
#include "load/load_error.h"
#include "tables/registry.h"

namespace tpccgen {

using table_set = std::bitset<k_table_count>;

struct session_plan {
  std::size_t budget = 1;  // the sessions the keys are built on, and the tables' shares of
  std::array<std::size_t, k_table_count> sessions{};  // each table's, by k_tables index
  std::vector<table_set> rounds;  // the tables streaming side by side, round after round
  // The rounds are a leading table's and then the others' (lead_with()), each with sessions
  // of its own, so that a table's sessions go on to build keys once its rows are in; else a
  // later round streams through the sessions an earlier one gave back.
  bool keys_beside_rounds = false;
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

// `plan` with the table of k_tables index `leading` streaming on its own first, over its
// share of the sessions, and the other tables after it over theirs, so that the leading table's
// keys are built beside the others' rows. Unchanged when the tables stream in rounds already
// (too few connections for them all at once).
void lead_with(session_plan& plan, std::size_t leading);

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

// The connections a load may open beside its steering one: `available` now (below one when
// none is free), `most` if no other client were connected (below one when the limits never
// leave one), and `reason`, what bounds `available`, for messages.
struct free_connections {
  long available = 0;
  long most = 0;
  std::string reason;
};

// How long a load waits for a connection to come free, and how often it looks again.
struct connection_wait {
  std::chrono::milliseconds most{0};
  std::chrono::milliseconds between{1000};
};

// What `free_now` says, asked again every `wait.between` while no connection is free but the
// limits would leave one, for `wait.most` at most; the reason then says that none came free.
free_connections wait_for_free_connections(const std::function<free_connections()>& free_now,
                                           const connection_wait& wait);

// Up to `wanted` sessions for `step` (a table, the keys), each from `take_idle`, else from
// `connect`; `take_idle` gives null when none is idle. A connection refused for want of a free
// one (connection_refused) ends the taking: the sessions taken suffice; while there is none,
// both are tried again every `wait.between`, for `wait.most` at most, `waiting` counting the
// callers that wait so, then resumable_load_error "<step>: <the refusal> (no connection came
// free within N s)" is thrown.
template <typename Session>
std::vector<Session*> take_sessions(std::size_t wanted, const std::function<Session*()>& take_idle,
                                    const std::function<Session*()>& connect,
                                    const connection_wait& wait, const std::string& step,
                                    std::atomic<int>& waiting) {
  std::vector<Session*> sessions;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (sessions.size() < wanted) {
    Session* session = take_idle();
    try {
      if (session == nullptr) session = connect();
    } catch (const connection_refused& refused) {
      if (!sessions.empty()) break;
      const auto now = std::chrono::steady_clock::now();
      if (!deadline) {
        deadline = now + wait.most;
        ++waiting;
      }
      if (now >= *deadline) {
        --waiting;
        throw resumable_load_error(
            step + ": " + refused.what() + " (no connection came free within " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(wait.most).count()) +
                " s)",
            false);
      }
      std::this_thread::sleep_for(wait.between);
      continue;
    }
    if (deadline && sessions.empty()) --waiting;
    sessions.push_back(session);
  }
  return sessions;
}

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
