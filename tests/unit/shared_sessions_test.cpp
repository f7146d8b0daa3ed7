// The tables' sessions within the connections a load has: every table streams exactly once,
// no round needs more sessions than there are, and the tables stream all at once whenever
// they fit, at as large a budget as fits.
#include "load/shared_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    SCOPED_TRACE(testing::Message() << test_case.available << " available, " << test_case.jobs
                                    << " jobs");
    const tpccgen::session_plan plan =
        tpccgen::plan_sessions(test_case.available, test_case.jobs, test_case.sessions_of);
    EXPECT_EQ(plan.budget, test_case.budget);
    EXPECT_EQ(plan.sessions[0], test_case.table_0_sessions);
    std::vector<std::string> rounds;
    for (const tpccgen::table_set& round : plan.rounds) rounds.push_back(round.to_string());
    EXPECT_EQ(rounds, test_case.rounds);
  }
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

}  // namespace
