// The failures of a direct load, thrown by every database's code and caught by the run: a
// load_error ends the run with its message; a resumable_load_error keeps the staging area so
// that the same command with --resume can go on. Plain exception types.
#pragma once

#include <stdexcept>
#include <string>

namespace tpccgen {

// A failure of the direct load: what() is "<table or step>: <the database's message>".
class load_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that the same command with --resume can go on from once its cause is gone: the
// server lost (a restart, a failover), the database's disk full. The load keeps its staging
// area for it.
class resumable_load_error : public load_error {
 public:
  // `server_lost`: the connection went, so a run may wait for the server to come back.
  resumable_load_error(const std::string& message, bool server_lost)
      : load_error(message), server_lost_(server_lost) {}
  bool server_lost() const { return server_lost_; }

 private:
  bool server_lost_;
};

// A new connection that the server refused for want of a free one (too many clients, a
// database's or a user's connection limit reached): the load may go on with fewer, or wait
// for one to come free.
class connection_refused : public load_error {
 public:
  using load_error::load_error;
};

}  // namespace tpccgen
