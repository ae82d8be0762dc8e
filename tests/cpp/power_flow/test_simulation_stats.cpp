/*
 * Checks that each added result set becomes one entry in the parallel columns of SimulationStats,
 * and one table row below a header. The table is built from those columns when asked for, so later
 * edits to them show up in it.
 */
#include <gtest/gtest.h>

#include "power_flow/simulation_stats.h"

namespace tarvik {

TEST(SimulationStats, AddRecordsOneEntryPerRun) {
  SimulationStats stats;
  EXPECT_EQ(stats.getTable().rowCount(), 1u);  // header only
  // The sizes are given as buses, then branches. A result set that no solver has filled must still
  // be recorded, as not converged.
  NumericPowerFlowResults results(3, 2);
  stats.add(results);
  ASSERT_EQ(stats.nbus.size(), 1u);
  EXPECT_EQ(stats.nbus[0], 3u);
  EXPECT_EQ(stats.nbranch[0], 2u);
  EXPECT_EQ(stats.solver[0], SolverType::NoSolver);
  EXPECT_FALSE(stats.converged[0]);
  EXPECT_EQ(stats.island_idx, 0u);
}

TEST(SimulationStats, TableRows) {
  SimulationStats stats;
  NumericPowerFlowResults results(14, 20);
  results.solver = SolverType::NR;
  results.norm_f = 1e-7;
  results.elapsed = 0.5;
  results.iterations = 4;
  results.converged = true;
  stats.add(results);
  stats.add(NumericPowerFlowResults(2, 1));

  const Table table = stats.getTable();
  ASSERT_EQ(table.rowCount(), 3u);
  EXPECT_EQ(table.row(0), (std::vector<std::string>{"Solver", "Elapsed (s)", "Iterations",
                                                    "Error (p.u.)", "Converged", "#Bus",
                                                    "#Branch"}));
  EXPECT_EQ(table.row(1), (std::vector<std::string>{"Newton-Raphson", "0.500000", "4", "1e-07",
                                                    "1", "14", "20"}));
  EXPECT_EQ(table.row(2)[0], "No solver");
  EXPECT_EQ(table.row(2)[4], "0");

  // A value outside the named solvers must throw rather than yield a row with an invented name.
  stats.solver[1] = static_cast<SolverType>(12);
  EXPECT_THROW(stats.getTable(), std::out_of_range);
}

}  // namespace tarvik
