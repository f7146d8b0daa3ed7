// The sessions a server load opens beside its control session, for its tables' rows and its
// keys: each connected through the dialect and kept until the load ends. A connection that
// fails is told apart: the server lost when the control session finds it gone too (a failure
// that --resume goes on from, as when a connected session loses it), else refused for want of
// a free connection, in the server's own words (which may be another language's), which the
// load goes on without or waits for. Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "load/server_load.h"

namespace tpccgen {

class opened_sessions {
 public:
  opened_sessions(server_dialect& dialect, server_session& control)
      : dialect_(dialect), control_(control) {}

  // A new session. Throws resumable_load_error when the server is lost, connection_refused
  // when it refused the connection, load_error once cut_off() ran.
  server_session& connect();
  // The first `count` sessions opened, or all when fewer.
  std::vector<server_session*> first(std::size_t count) const;
  // Stops each session's statement and cuts it; the sessions stay until clear().
  void break_off();
  // From the signal thread: cuts every session, and any that connects from now on, and gives
  // their server_process() after the control session's.
  std::vector<long> cut_off();
  void clear();

 private:
  // Whether the control session still reaches the server, asked by one thread at a time.
  bool server_answers();

  server_dialect& dialect_;
  server_session& control_;
  std::mutex control_mutex_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<server_session>> sessions_;
  bool cut_off_ = false;
};

}  // namespace tpccgen
