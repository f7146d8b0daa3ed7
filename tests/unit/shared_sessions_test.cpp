// The tables' sessions within the connections a load has: every table streams exactly once,
// no round needs more sessions than there are, and the tables stream all at once whenever
// they fit, at as large a budget as fits. Loads side by side: a table the server refuses
// connections goes on with the sessions it has, or waits for one; a load that finds none free
// waits for some, unless the limits never leave one.
#include "load/shared_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "load/load_error.h"

namespace {

// The large tables take shares of the budget, the small ones one session each, as the
// dialects do.
std::size_t shares(std::size_t table, std::size_t budget) {
  return table < 2 ? std::max<std::size_t>(1, budget / 3) : 1;
}

TEST(plan_sessions, fits_every_table_into_the_sessions_there_are) {
  for (std::size_t available = 1; available <= 24; ++available) {
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{4}, std::size_t{15}}) {
      const tpccgen::session_plan plan = tpccgen::plan_sessions(available, jobs, shares);
      SCOPED_TRACE(testing::Message() << available << " available, " << jobs << " jobs");
      EXPECT_LE(plan.budget, std::max<std::size_t>(1, std::min(available, jobs)));
      tpccgen::table_set streamed;
      for (const tpccgen::table_set& round : plan.rounds) {
        EXPECT_TRUE((streamed & round).none());
        streamed |= round;
        std::size_t sessions = 0;
        for (std::size_t table = 0; table < tpccgen::k_table_count; ++table) {
          if (round.test(table)) sessions += plan.sessions[table];
        }
        EXPECT_LE(sessions, available);
      }
      EXPECT_TRUE(streamed.all());
      // One session each fits from 9 on: then all at once.
      EXPECT_EQ(plan.rounds.size() == 1, available >= tpccgen::k_table_count);
      if (available >= tpccgen::k_table_count) {
        EXPECT_EQ(plan.sessions[0], shares(0, plan.budget));
      }
    }
  }
}

TEST(plan_sessions, takes_the_largest_budget_that_fits_or_else_streams_in_rounds) {
  const auto table_0_wants_ten = [](std::size_t table, std::size_t) -> std::size_t {
    return table == 0 ? 10 : 1;
  };
  const struct {
    std::size_t available;
    std::size_t jobs;
    std::function<std::size_t(std::size_t, std::size_t)> sessions_of;
    std::size_t budget;
    std::size_t table_0_sessions;
    std::vector<std::string> rounds;  // each round's tables as bits, table 0 rightmost
  } cases[] = {
      {24, 15, shares, 15, 5, {"111111111"}},
      // 4 + 4 + 7 does not fit in 12, nor 3 + 3 + 7; 2 + 2 + 7 does, at a budget of 8.
      {12, 15, shares, 8, 2, {"111111111"}},
      {9, 15, shares, 5, 1, {"111111111"}},
      {9, 2, shares, 2, 1, {"111111111"}},
      {3, 15, shares, 1, 1, {"000000111", "000111000", "111000000"}},
      // A table that would take more than there are takes them all, in a round of its own.
      {4, 4, table_0_wants_ten, 1, 4, {"000000001", "000011110", "111100000"}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(testing::Message()
                 << test_case.available << " available, " << test_case.jobs << " jobs");
    const tpccgen::session_plan plan =
        tpccgen::plan_sessions(test_case.available, test_case.jobs, test_case.sessions_of);
    EXPECT_EQ(plan.budget, test_case.budget);
    EXPECT_EQ(plan.sessions[0], test_case.table_0_sessions);
    std::vector<std::string> rounds;
    for (const tpccgen::table_set& round : plan.rounds) rounds.push_back(round.to_string());
    EXPECT_EQ(rounds, test_case.rounds);
  }
}

// A leading table streams on its own first, over the same sessions, so its keys can be built
// beside the others' rows; tables already in rounds for want of connections stay as they are.
TEST(lead_with, streams_the_leading_table_first_unless_the_tables_are_in_rounds) {
  tpccgen::session_plan plan = tpccgen::plan_sessions(24, 15, shares);
  const auto sessions = plan.sessions;
  tpccgen::lead_with(plan, 8);
  ASSERT_EQ(plan.rounds.size(), 2U);
  EXPECT_EQ(plan.rounds[0].to_string(), "100000000");
  EXPECT_EQ(plan.rounds[1].to_string(), "011111111");
  EXPECT_TRUE(plan.keys_beside_rounds);
  EXPECT_EQ(plan.sessions, sessions);
  tpccgen::session_plan short_of_connections = tpccgen::plan_sessions(3, 15, shares);
  tpccgen::lead_with(short_of_connections, 8);
  EXPECT_EQ(short_of_connections.rounds.size(), 3U);
  EXPECT_FALSE(short_of_connections.keys_beside_rounds);
}

TEST(checked_available_sessions, refuses_a_load_with_no_connection_to_stream_through) {
  const tpccgen::load_steps create = 1U << static_cast<unsigned>(tpccgen::load_step::create);
  const tpccgen::load_steps rows = 1U << static_cast<unsigned>(tpccgen::load_step::rows);
  const tpccgen::load_steps keys = 1U << static_cast<unsigned>(tpccgen::load_step::keys);
  EXPECT_EQ(tpccgen::checked_available_sessions(7, "", rows | keys), 7U);
  // Creating the tables needs no connection beside the steering one.
  EXPECT_EQ(tpccgen::checked_available_sessions(0, "", create), 1U);
  EXPECT_EQ(tpccgen::checked_available_sessions(-3, "", create), 1U);
  for (const tpccgen::load_steps steps : {rows, keys, create | rows | keys}) {
    for (const long available : {0L, -2L}) {
      try {
        tpccgen::checked_available_sessions(available, "max_connections is 5, 5 in use", steps);
        ADD_FAILURE() << steps << ": " << available << " available was taken";
      } catch (const tpccgen::load_error& error) {
        EXPECT_STREQ(error.what(),
                     "connect: the load needs 2 connections, this one and one to stream the rows "
                     "and build the keys through, but has only this one: max_connections is 5, 5 "
                     "in use");
      }
    }
  }
}

// A fake server with `free` connections, of which sessions are plain numbers.
struct fake_server {
  int free = 0;
  int connects = 0;
  std::vector<int> sessions = std::vector<int>(16);

  int* connect() {
    ++connects;
    if (free == 0) throw tpccgen::connection_refused("connect: sorry, too many clients already");
    --free;
    return &sessions[static_cast<std::size_t>(connects)];
  }
};

constexpr tpccgen::connection_wait k_short_wait{.most = std::chrono::milliseconds(200),
                                                .between = std::chrono::milliseconds(1)};

TEST(take_sessions, goes_on_with_fewer_or_waits_for_the_first) {
  std::atomic<int> waiting{0};
  const auto take = [&](fake_server& server, std::size_t wanted,
                        const std::function<int*()>& idle) {
    return tpccgen::take_sessions<int>(
        wanted, idle, [&] { return server.connect(); }, k_short_wait, "stock", waiting);
  };
  const auto none_idle = []() -> int* { return nullptr; };

  fake_server roomy{.free = 5};
  EXPECT_EQ(take(roomy, 3, none_idle).size(), 3U);
  // Refused after two: the two suffice, at once.
  fake_server tight{.free = 2};
  EXPECT_EQ(take(tight, 4, none_idle).size(), 2U);
  EXPECT_EQ(tight.connects, 3);
  // None free: an idle session that comes is taken, and the waiting is counted meanwhile.
  fake_server full;
  int given_back = 0;
  int tries = 0;
  const std::vector<int*> taken = take(full, 2, [&]() -> int* {
    EXPECT_EQ(waiting.load(), tries == 0 || tries >= 4 ? 0 : 1);
    return ++tries == 4 ? &given_back : nullptr;
  });
  EXPECT_EQ(taken, std::vector<int*>{&given_back});
  EXPECT_EQ(waiting.load(), 0);
  // None ever: a failure the staging area is kept for.
  try {
    take(full, 2, none_idle);
    ADD_FAILURE() << "no connection, yet sessions were taken";
  } catch (const tpccgen::resumable_load_error& error) {
    EXPECT_STREQ(error.what(),
                 "stock: connect: sorry, too many clients already (no connection came free "
                 "within 0 s)");
    EXPECT_FALSE(error.server_lost());
  }
  EXPECT_EQ(waiting.load(), 0);
}

TEST(wait_for_free_connections, waits_only_while_the_limits_would_leave_one) {
  int asked = 0;
  const auto answers = [&](std::vector<tpccgen::free_connections> said) {
    asked = 0;
    return [&asked, said] {
      return said[std::min<std::size_t>(static_cast<std::size_t>(asked++), said.size() - 1)];
    };
  };
  // Free at once; free after a while.
  EXPECT_EQ(tpccgen::wait_for_free_connections(answers({{3, 10, "r"}}), k_short_wait).available, 3);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(tpccgen::wait_for_free_connections(answers({{0, 10, "r"}, {-1, 10, "r"}, {2, 10, "r"}}),
                                               k_short_wait)
                .available,
            2);
  EXPECT_EQ(asked, 3);
  // The limits leave none, ever: no wait.
  EXPECT_EQ(tpccgen::wait_for_free_connections(answers({{0, 0, "limit 1"}}), k_short_wait).reason,
            "limit 1");
  EXPECT_EQ(asked, 1);
  // None comes free in time: the reason says so.
  const tpccgen::free_connections late =
      tpccgen::wait_for_free_connections(answers({{0, 5, "the server has 2 free"}}), k_short_wait);
  EXPECT_EQ(late.available, 0);
  EXPECT_EQ(late.reason, "the server has 2 free (none came free within 0 s)");
  EXPECT_GT(asked, 1);
}

}  // namespace
