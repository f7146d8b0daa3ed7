#include "load/opened_sessions.h"

#include <algorithm>

#include "load/load_error.h"

namespace tpccgen {

server_session& opened_sessions::connect() {
  std::unique_ptr<server_session> session;
  try {
    session = dialect_.connect();
  } catch (const resumable_load_error&) {
    throw;
  } catch (const connection_refused&) {
    throw;
  } catch (const load_error& error) {
    if (!server_answers()) throw resumable_load_error(error.what(), true);
    throw connection_refused(error.what());
  }
  const std::lock_guard lock(mutex_);
  if (cut_off_) {
    // Connected as the signal's cleanup cut the others: it goes too.
    session->break_off();
    throw load_error("connect: the run is ending by a signal");
  }
  sessions_.push_back(std::move(session));
  return *sessions_.back();
}

std::vector<server_session*> opened_sessions::first(std::size_t count) const {
  const std::lock_guard lock(mutex_);
  std::vector<server_session*> sessions;
  for (std::size_t i = 0; i < std::min(count, sessions_.size()); ++i) {
    sessions.push_back(sessions_[i].get());
  }
  return sessions;
}

void opened_sessions::break_off() {
  const std::lock_guard lock(mutex_);
  for (const std::unique_ptr<server_session>& session : sessions_) session->break_off();
}

std::vector<long> opened_sessions::cut_off() {
  std::vector<long> cut = {control_.server_process()};
  const std::lock_guard lock(mutex_);
  cut_off_ = true;
  for (const std::unique_ptr<server_session>& session : sessions_) {
    session->break_off();
    cut.push_back(session->server_process());
  }
  return cut;
}

void opened_sessions::clear() {
  const std::lock_guard lock(mutex_);
  sessions_.clear();
}

bool opened_sessions::server_answers() {
  const std::lock_guard lock(control_mutex_);
  try {
    control_.value("SELECT 1", "connect");
    return true;
  } catch (const resumable_load_error& error) {
    return !error.server_lost();
  } catch (const load_error&) {
    return true;  // it answered, with an error
  }
}

}  // namespace tpccgen
