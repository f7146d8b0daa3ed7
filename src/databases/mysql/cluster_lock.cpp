#include "databases/mysql/cluster_lock.h"

#include <mysqld_error.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "load/load_error.h"
#include "databases/mysql/load.h"
#include "databases/mysql/session.h"

namespace tpccgen {

namespace {

constexpr const char* k_alone_row = "load";
constexpr auto k_beat_interval = std::chrono::seconds(1);
// A row beaten this recently has a holder that runs; one beaten less recently is watched this
// long before it is taken over.
constexpr double k_fresh_seconds = 5;
constexpr auto k_watch = std::chrono::seconds(5);
// How many times a take that another node's write ended is tried again, at most.
constexpr int k_take_attempts = 40;

// When process `pid` started, in clock ticks since boot (the 22nd field of /proc/PID/stat);
// empty when there is no such process, or no /proc to tell.
std::string process_start(long pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return {};
  // The command's name, in parentheses, may hold spaces: the fields are counted after it.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 22) return field;
  }
  return {};
}

std::string host_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
}

std::string random_token() {
  std::random_device device;
  std::uniform_int_distribution<unsigned long long> draw;
  char token[40];
  std::snprintf(token, sizeof token, "%016llx%016llx", draw(device), draw(device));
  return token;
}

bool ended_as_deadlock(server_session& session) {
  return mysql_error_number(session) == ER_LOCK_DEADLOCK;
}

void roll_back(server_session& session) {
  try {
    session.execute("ROLLBACK", "connect");
  } catch (const load_error&) {
    // The transaction is gone with the statement that failed.
  }
}

}  // namespace

// A holder's row as a take reads it.
struct cluster_load_lock::row {
  std::string holder;
  std::string token;  // empty: the 'load' row, free
  std::string host;
  long pid = 0;
  std::string started;
  std::string node;
  std::string beats;
  double seconds_since_beat = 0;

  // Gone for sure: a process of this host that no longer runs (or runs no more as the one
  // that started then).
  bool gone(const std::string& my_host) const {
    return host == my_host && !started.empty() && process_start(pid) != started;
  }
  std::string description() const {
    char seen[32];
    std::snprintf(seen, sizeof seen, "%.1f", seconds_since_beat);
    return "pid " + std::to_string(pid) + " on host " + host + ", through node " + node +
           ", last seen " + seen + " s ago";
  }
};

cluster_load_lock::cluster_load_lock(std::string staging,
                                     std::function<std::unique_ptr<server_session>()> connect)
    : staging_(std::move(staging)),
      table_(quoted_name(staging_) + "." + k_table),
      connect_(std::move(connect)),
      token_(random_token()) {}

cluster_load_lock::~cluster_load_lock() {
  if (!heartbeat_.joinable()) return;
  {
    const std::lock_guard lock(heartbeat_mutex_);
    stopping_ = true;
  }
  stop_heartbeat_.notify_all();
  heartbeat_.join();
  try {
    const std::string mine = " WHERE holder = " + heartbeat_session_->literal(held_row_) +
                             " AND token = " + heartbeat_session_->literal(token_);
    heartbeat_session_->execute(held_row_ == k_alone_row
                                    ? "UPDATE " + table_ + " SET token = ''" + mine
                                    : "DELETE FROM " + table_ + mine,
                                "cleanup");
  } catch (const load_error&) {
    // The server or the staging database is gone, and the lock with it.
  }
}

bool cluster_load_lock::take_alone(server_session& control, const std::string& create_database) {
  // DDL only where something is missing: the cluster's DDL ends the transactions of a load
  // running in the database.
  if (!staging_exists(control)) control.execute(create_database, "create");
  return take(control, true);
}

bool cluster_load_lock::take_shared(server_session& control) {
  return !staging_exists(control) || take(control, false);
}

bool cluster_load_lock::take(server_session& control, bool alone) {
  create_table(control);
  for (int attempt = 1; attempt <= k_take_attempts; ++attempt) {
    const outcome taken = try_take(control, alone);
    if (taken != outcome::again) return taken == outcome::taken;
  }
  return false;
}

bool cluster_load_lock::held_alone(server_session& session) {
  return !session
              .rows("SELECT 1 FROM " + table_ + " WHERE holder = '" + k_alone_row +
                        "' AND token = " + session.literal(token_),
                    "cleanup")
              .empty();
}

bool cluster_load_lock::staging_exists(server_session& control) {
  return !control
              .rows("SELECT 1 FROM information_schema.schemata WHERE schema_name = " +
                        control.literal(staging_),
                    "connect")
              .empty();
}

void cluster_load_lock::empty_staging(server_session& control,
                                      const std::string& database_options) {
  std::string tables;
  for (const std::string& table : first_fields(
           control.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = " +
                            control.literal(staging_) + " AND table_name <> '" + k_table + "'",
                        "create"))) {
    tables += (tables.empty() ? "" : ", ") + quoted_name(staging_) + "." + quoted_name(table);
  }
  if (!tables.empty()) {
    control.execute("SET foreign_key_checks = 0", "create");
    control.execute("DROP TABLE " + tables, "create");
    control.execute("SET foreign_key_checks = 1", "create");
  }
  control.execute("ALTER DATABASE " + quoted_name(staging_) + database_options, "create");
}

// The table and its 'load' row, where a load before made neither; two nodes that make the row
// at once end one of their inserts as a deadlock, and it is there.
void cluster_load_lock::create_table(server_session& control) {
  if (!control
           .rows("SELECT 1 FROM information_schema.tables WHERE table_schema = " +
                     control.literal(staging_) + " AND table_name = '" + k_table + "'",
                 "connect")
           .empty() &&
      !control.rows("SELECT 1 FROM " + table_ + " WHERE holder = '" + k_alone_row + "'", "connect")
           .empty()) {
    return;
  }
  control.execute("CREATE TABLE IF NOT EXISTS " + table_ +
                      " (holder VARCHAR(40) CHARACTER SET ascii PRIMARY KEY,"
                      " token VARCHAR(40) CHARACTER SET ascii NOT NULL DEFAULT '',"
                      " owner_host VARCHAR(255) NOT NULL DEFAULT '',"
                      " owner_pid BIGINT NOT NULL DEFAULT 0,"
                      " owner_started VARCHAR(40) CHARACTER SET ascii NOT NULL DEFAULT '',"
                      " owner_node VARCHAR(255) NOT NULL DEFAULT '',"
                      " beats BIGINT NOT NULL DEFAULT 0, beat_at DATETIME(6) NOT NULL)"
                      " ENGINE = InnoDB",
                  "connect");
  try {
    control.execute("INSERT IGNORE INTO " + table_ + " (holder, beat_at) VALUES ('" + k_alone_row +
                        "', UTC_TIMESTAMP(6))",
                    "connect");
  } catch (const load_error&) {
    if (!ended_as_deadlock(control)) throw;
  }
}

// One try, in a transaction: the holders that stand in the way are read; a live one refuses
// the take; one whose process is gone, or whose row stays unbeaten while watched, is taken
// over. A write of another node's at once ends it as a deadlock: `again`.
cluster_load_lock::outcome cluster_load_lock::try_take(server_session& control, bool alone) {
  const std::string step = alone ? "create" : "connect";
  const std::string host = host_name();
  const auto in_the_way = [&] {
    std::vector<row> rows;
    for (const std::vector<std::string>& fields : control.rows(
             "SELECT holder, token, owner_host, owner_pid, owner_started, owner_node, beats,"
             " TIMESTAMPDIFF(MICROSECOND, beat_at, UTC_TIMESTAMP(6)) FROM " +
                 table_,
             step)) {
      row found{fields[0], fields[1], fields[2], std::stol(fields[3]),
                fields[4], fields[5], fields[6], std::stod(fields[7]) / 1e6};
      // The 'load' row, held or free, is written by every take; the shares are in the way
      // of a take alone only.
      if (alone || found.holder == k_alone_row) rows.push_back(std::move(found));
    }
    return rows;
  };
  try {
    control.execute("START TRANSACTION", step);
    std::vector<row> rows = in_the_way();
    bool watch = false;
    for (const row& other : rows) {
      if (other.token.empty() || other.gone(host)) continue;
      if (other.seconds_since_beat < k_fresh_seconds) {
        holder_ = other.description();
        roll_back(control);
        return outcome::refused;
      }
      watch = true;
    }
    if (watch) {
      roll_back(control);
      std::this_thread::sleep_for(k_watch);
      control.execute("START TRANSACTION", step);
      const std::vector<row> watched = rows;
      rows = in_the_way();
      for (const row& other : rows) {
        const bool unchanged = std::any_of(watched.begin(), watched.end(), [&](const row& before) {
          return before.holder == other.holder && before.token == other.token &&
                 before.beats == other.beats;
        });
        if (!other.token.empty() && !other.gone(host) && !unchanged) {
          holder_ = other.description();
          roll_back(control);
          return outcome::refused;
        }
      }
    }
    // Each row in the way, as read: the 'load' row becomes this process's (or free, with its
    // beats written, for a share), the others go.
    const std::string node = control.value("SELECT @@wsrep_node_name", step);
    for (const row& other : rows) {
      const std::string where = " WHERE holder = " + control.literal(other.holder) +
                                " AND beats = " + control.literal(other.beats);
      if (other.holder != k_alone_row) {
        control.execute("DELETE FROM " + table_ + where, step);
      } else if (alone) {
        control.execute("UPDATE " + table_ + " SET token = " + control.literal(token_) +
                            ", owner_host = " + control.literal(host) +
                            ", owner_pid = " + std::to_string(::getpid()) +
                            ", owner_started = " + control.literal(process_start(::getpid())) +
                            ", owner_node = " + control.literal(node) +
                            ", beats = beats + 1, beat_at = UTC_TIMESTAMP(6)" + where,
                        step);
      } else {
        control.execute("UPDATE " + table_ + " SET token = '', beats = beats + 1" + where, step);
      }
      if (control.value("SELECT ROW_COUNT()", step) != "1") {
        roll_back(control);
        return outcome::again;
      }
    }
    if (!alone) {
      control.execute("INSERT INTO " + table_ +
                          " (holder, token, owner_host, owner_pid, owner_started, owner_node,"
                          " beat_at) VALUES (" +
                          control.literal(token_) + ", " + control.literal(token_) + ", " +
                          control.literal(host) + ", " + std::to_string(::getpid()) + ", " +
                          control.literal(process_start(::getpid())) + ", " +
                          control.literal(node) + ", UTC_TIMESTAMP(6))",
                      step);
    }
    control.execute("COMMIT", step);
  } catch (const load_error&) {
    if (!ended_as_deadlock(control)) throw;
    roll_back(control);
    // Another node's take at the same moment: a little while, different for each, then again.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + std::random_device()() % 50));
    return outcome::again;
  }
  start_heartbeat(alone ? k_alone_row : token_);
  return outcome::taken;
}

void cluster_load_lock::start_heartbeat(std::string holder_row) {
  held_row_ = std::move(holder_row);
  heartbeat_session_ = connect_();
  heartbeat_ = std::thread([this] { beat(); });
}

// Beats the held row each second until stopped, or until the row is no longer this process's
// (taken over while the process was stopped, or gone with the staging database).
void cluster_load_lock::beat() {
  const std::string sql = "UPDATE " + table_ +
                          " SET beats = beats + 1, beat_at = UTC_TIMESTAMP(6) WHERE holder = " +
                          heartbeat_session_->literal(held_row_) +
                          " AND token = " + heartbeat_session_->literal(token_);
  for (;;) {
    {
      std::unique_lock lock(heartbeat_mutex_);
      if (stop_heartbeat_.wait_for(lock, k_beat_interval, [this] { return stopping_; })) return;
    }
    try {
      heartbeat_session_->execute(sql, "connect");
      if (heartbeat_session_->value("SELECT ROW_COUNT()", "connect") != "1") return;
    } catch (const load_error&) {
      if (!ended_as_deadlock(*heartbeat_session_)) return;
    }
  }
}

}  // namespace tpccgen
