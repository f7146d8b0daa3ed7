// The tables' sessions within the connections a load has: every table streams exactly once,
// no round needs more sessions than there are, and the tables stream all at once whenever
// they fit, at as large a budget as fits.
#include "load/shared_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
