// The load lock of a direct load into a Galera cluster. A server's named locks (GET_LOCK) are
// one node's own, free on every other node, so the cluster's lock is rows of a small keyed
// table in the staging database, tpccgen_load_lock, written in transactions that the cluster
// certifies: of two transactions on two nodes that write the same row at once, one commits and
// the other ends as a deadlock.
//
// The row 'load' is the lock of a run that creates the tables, held alone: it names its owner
// (a token of the process, its host, its process id and start, the node it came through). A
// run of the later steps holds a row of its own, taken in a transaction that writes the
// 'load' row too, so that it and a run taking the lock alone never both commit. Each holder's
// row is beaten once a second from a thread with a session of its own. A holder that was
// killed or lost its node beats no more: its lock is taken over by a run that finds its
// process gone (on the same host), or that watches its row unbeaten for a few seconds. A
// holder's beats may stall while the cluster runs DDL (each ALTER holds up every commit), but a
// stalled beat is certified before it waits, so a take-over meanwhile ends as a deadlock.
//
// One lock is used from the thread that drives the load; its heartbeat runs on its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "load/server_load.h"

namespace tpccgen {

class cluster_load_lock {
 public:
  // The lock of the staging database `staging` (its name unquoted); `connect` opens the
  // heartbeat's session.
  cluster_load_lock(std::string staging, std::function<std::unique_ptr<server_session>()> connect);
  // Releases the lock, if held; quietly, as the server may be gone.
  ~cluster_load_lock();
  cluster_load_lock(const cluster_load_lock&) = delete;
  cluster_load_lock& operator=(const cluster_load_lock&) = delete;

  // Takes the lock alone on `control`, whose current database may be any: false when another
  // load holds it. The staging database is made by `create_database` (CREATE DATABASE IF NOT
  // EXISTS ...) first if need be, with the lock's table.
  bool take_alone(server_session& control, const std::string& create_database);
  // Takes a share of the lock: false when a run that creates the tables holds it. A staging
  // database that does not exist holds no lock: true, taking nothing.
  bool take_shared(server_session& control);
  // Who holds the lock that the last take refused, for its message: "pid 1234 on host db7,
  // through node node2, last seen 0.4 s ago".
  const std::string& holder() const { return holder_; }
  // Whether this process holds the lock alone, read on `session`.
  bool held_alone(server_session& session);
  // The staging database holds the lock, so it stays when a create step makes the staging area
  // anew: its other tables, a stopped load's, go, and it takes `database_options` (its
  // CHARACTER SET and COLLATE clauses). On `control`.
  void empty_staging(server_session& control, const std::string& database_options);

  // The lock's table, which the staging database keeps when its other tables go.
  static constexpr const char* k_table = "tpccgen_load_lock";

 private:
  enum class outcome { taken, refused, again };
  struct row;

  bool staging_exists(server_session& control);
  // The lock's table, then tries until one ends other than as a race with another node's take.
  bool take(server_session& control, bool alone);
  void create_table(server_session& control);
  outcome try_take(server_session& control, bool alone);
  void start_heartbeat(std::string holder_row);
  void beat();

  const std::string staging_;
  const std::string table_;  // quoted, with its database
  const std::function<std::unique_ptr<server_session>()> connect_;
  const std::string token_;  // this process's, unique
  std::string holder_;
  std::string held_row_;  // the row this process holds: 'load' or its token; empty when none
  std::unique_ptr<server_session> heartbeat_session_;
  std::mutex heartbeat_mutex_;
  std::condition_variable stop_heartbeat_;
  bool stopping_ = false;
  std::thread heartbeat_;
};

}  // namespace tpccgen
