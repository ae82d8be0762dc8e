/*
 * Checks the power flow result container: a new one has its per-bus and per-branch columns sized
 * and its state cleared, and its tic/toc pair records elapsed seconds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

TEST(NumericPowerFlowResults, ConstructedEmptyForItsSizes) {
  NumericPowerFlowResults results(3, 2);
  EXPECT_EQ(results.V.n_elem, 3u);
  EXPECT_EQ(results.Scalc.n_elem, 3u);
  EXPECT_EQ(results.bus_types.size(), 3u);
  // A braced list in a range-for must hold pointers of one type, so columns of another element
  // type need their own loop.
  for (auto* column : {&results.Sf, &results.St, &results.Losses}) EXPECT_EQ(column->n_elem, 2u);
  for (auto* column : {&results.Loading, &results.tap_module, &results.tap_angle, &results.Beq}) {
    EXPECT_EQ(column->n_elem, 2u);
  }
  EXPECT_TRUE(arma::all(results.V == arma::cx_double(0.0)));
  EXPECT_EQ(static_cast<int32_t>(results.bus_types[0]), 0);
  EXPECT_EQ(results.solver, SolverType::NoSolver);
  EXPECT_FALSE(results.converged);
  EXPECT_EQ(results.iterations, 0u);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_TRUE(results.logger.lines.empty());
}

TEST(NumericPowerFlowResults, TocMeasuresSecondsSinceTic) {
  NumericPowerFlowResults results(1, 0);
  results.tic();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  results.toc();
  // The 20 ms sleep should read about 0.02; a value in milliseconds, about 20, would break the
  // upper bound, which otherwise leaves room for a slow machine.
  EXPECT_GE(results.elapsed, 0.019);
  EXPECT_LT(results.elapsed, 5.0);
}

}  // namespace tarvik
