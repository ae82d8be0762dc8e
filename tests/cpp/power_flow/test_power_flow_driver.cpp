#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "numeric/circuit_compiler.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_driver.h"

namespace tarvik {

namespace {

using testing::ieee14Model;

const PowerFlowOptions kTight(SolverType::NR, true, false, false, 1e-10);

// The IEEE 14-bus grid over n steps, every load scaled by 0.6 + 0.05 t at step t.
HybridCircuit scaledIeee14(uint64_t n) {
  HybridCircuit grid = ieee14Model(n);
  for (const auto& load : grid.getLoads()) {
    const double P = load->getPAt(0);
    const double Q = load->getQAt(0);
    for (uint64_t t = 0; t < n; ++t) {
      load->setPAt(t, P * (0.6 + 0.05 * t));
      load->setQAt(t, Q * (0.6 + 0.05 * t));
    }
  }
  return grid;
}

// scaledIeee14(n) with branch 2 out and every load 30 % heavier: another pattern, other values.
HybridCircuit otherIeee14(uint64_t n) {
  HybridCircuit other = scaledIeee14(n);
  for (uint64_t t = 0; t < n; ++t) {
    other.getAcLines()[2]->setActiveAt(t, 0);
    for (const auto& load : other.getLoads()) load->setPAt(t, 1.3 * load->getPAt(t));
  }
  return other;
}

template <typename M>
bool identical(const M& a, const M& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols &&
         std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) { return x == y; });
}

}  // namespace

TEST(RunPowerFlow, ThreadCountNeverChangesABit) {
  const HybridCircuit grid = scaledIeee14(24);
  const PowerFlowResults serial = runPowerFlow(grid, kTight, {}, 1, true, std::nullopt);
  ASSERT_EQ(serial.voltage.n_rows, 24u);
  for (arma::uword t = 0; t < 24; ++t) ASSERT_TRUE(serial.convergedAt(t)) << t;
  // Heavier load, lower voltages at the far end.
  EXPECT_LT(std::abs(serial.voltage(23, 13)), std::abs(serial.voltage(0, 13)));
  for (const uint64_t threads : {0u, 3u, 5u, 64u}) {
    const PowerFlowResults other = runPowerFlow(grid, kTight, {}, threads, true, std::nullopt);
    EXPECT_TRUE(identical(serial.voltage, other.voltage)) << threads;
    EXPECT_TRUE(identical(serial.Scalc, other.Scalc)) << threads;
    EXPECT_TRUE(identical(serial.Sf, other.Sf)) << threads;
    EXPECT_TRUE(identical(serial.Loading, other.Loading)) << threads;
    EXPECT_TRUE(identical(serial.getError(), other.getError())) << threads;
  }
}

// Each grid keeps the Newton-Raphson workspaces of its runs, each with the Jacobian's pattern and
// the factorisation's ordering of its last solve: a run in between on another grid (another
// pattern, other values) changes nothing of the next run on the first.
TEST(RunPowerFlow, ARunInBetweenOnAnotherGridChangesNoBit) {
  const HybridCircuit grid = scaledIeee14(24);
  const HybridCircuit other = otherIeee14(24);
  const PowerFlowResults first = runPowerFlow(grid, kTight, {}, 8, true, std::nullopt);
  const PowerFlowResults between = runPowerFlow(other, kTight, {}, 8, true, std::nullopt);
  ASSERT_FALSE(identical(first.voltage, between.voltage));
  for (const uint64_t threads : {8u, 2u, 1u}) {
    const PowerFlowResults again = runPowerFlow(grid, kTight, {}, threads, true, std::nullopt);
    EXPECT_TRUE(identical(first.voltage, again.voltage)) << threads;
    EXPECT_TRUE(identical(first.Sf, again.Sf)) << threads;
    EXPECT_TRUE(identical(first.getError(), again.getError())) << threads;
  }
}

// The next run of a grid takes up the workspace its last run gave back, with the Jacobian's
// pattern (and the factorisation's ordering) that run set up; a run on another grid neither takes
// nor evicts it.
TEST(RunPowerFlow, TheNextRunOfAGridTakesUpWhatItsLastRunKept) {
  const HybridCircuit grid = scaledIeee14(24);
  const HybridCircuit other = otherIeee14(24);
  EXPECT_EQ(grid.solverCache().size(), 0u);
  const PowerFlowResults first = runPowerFlow(grid, kTight, {}, 1, true, std::nullopt);
  ASSERT_EQ(grid.solverCache().size(), 1u);  // one worker, one island
  const std::shared_ptr<NewtonWorkspace> kept = grid.solverCache().take<NewtonWorkspace>();
  EXPECT_EQ(kept->patternsSetUp(), 1u);  // 24 steps on one pattern
  grid.solverCache().giveBack(kept);

  runPowerFlow(other, kTight, {}, 1, true, std::nullopt);
  EXPECT_EQ(other.solverCache().size(), 1u);
  ASSERT_EQ(grid.solverCache().size(), 1u);

  const PowerFlowResults again = runPowerFlow(grid, kTight, {}, 1, true, std::nullopt);
  ASSERT_EQ(grid.solverCache().size(), 1u);
  EXPECT_EQ(grid.solverCache().take<NewtonWorkspace>(), kept);
  EXPECT_EQ(kept->patternsSetUp(), 1u);  // the second run set up no pattern of its own
  EXPECT_TRUE(identical(first.voltage, again.voltage));
  EXPECT_TRUE(identical(first.getError(), again.getError()));
  // A copy of the grid starts with nothing kept.
  EXPECT_EQ(grid.copy().solverCache().size(), 0u);
}

// Runs side by side on one grid, and on two grids at once, each borrow workspaces no other solve
// holds: every result is the serial one, bit for bit.
TEST(RunPowerFlow, RunsSideBySideGiveTheSerialResults) {
  const HybridCircuit grid = scaledIeee14(24);
  const HybridCircuit other = otherIeee14(24);
  const PowerFlowResults serial_grid = runPowerFlow(HybridCircuit(grid), kTight, {}, 1, true, std::nullopt);
  const PowerFlowResults serial_other = runPowerFlow(HybridCircuit(other), kTight, {}, 1, true, std::nullopt);
  struct Run {
    const HybridCircuit* circuit;
    uint64_t threads;
    const PowerFlowResults* serial;
  };
  const std::vector<Run> runs = {{&grid, 1, &serial_grid}, {&grid, 3, &serial_grid}, {&grid, 2, &serial_grid},
                                 {&other, 1, &serial_other}, {&other, 3, &serial_other}};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::optional<PowerFlowResults>> results(runs.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      threads.emplace_back([&, k] {
        results[k].emplace(runPowerFlow(*runs[k].circuit, kTight, {}, runs[k].threads, true, std::nullopt));
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < runs.size(); ++k) {
      ASSERT_TRUE(results[k].has_value()) << round << " " << k;
      EXPECT_TRUE(identical(runs[k].serial->voltage, results[k]->voltage)) << round << " " << k;
      EXPECT_TRUE(identical(runs[k].serial->Sf, results[k]->Sf)) << round << " " << k;
      EXPECT_TRUE(identical(runs[k].serial->getError(), results[k]->getError())) << round << " " << k;
    }
  }
}

// A series whose steps differ the ways a worker's kept circuit must follow: a unit out of service
// (the step is solved on a copy), a bus out of service (left out of the island), a load moving to another
// bus, shunts and set points that change. Every row equals the step run on its own.
TEST(RunPowerFlow, EveryRowIsTheStepRunOnItsOwn) {
  HybridCircuit grid = scaledIeee14(5);
  const auto& nodes = grid.getCalculationNodes();
  grid.getGenerators()[2]->setActiveAt(2, 0);
  nodes[13]->setActiveAt(3, 0);
  grid.getLoads()[4]->setCalcNodeAt(1, nodes[12]);
  grid.getGenerators()[4]->setVsetAt(4, 1.07);
  grid.getCapacitors()[0]->setBAt(4, 12.0);
  const std::vector<uint64_t> steps = {0, 1, 2, 3, 4, 1, 0, 3, 4};
  for (const uint64_t threads : {1u, 3u}) {
    const PowerFlowResults series = runPowerFlow(grid, kTight, steps, threads, true, std::nullopt);
    for (arma::uword row = 0; row < steps.size(); ++row) {
      const PowerFlowResults alone = runPowerFlow(grid, kTight, {steps[row]}, 1, true, std::nullopt);
      const auto same = [&](const auto& a, const auto& b) {
        return identical(arma::cx_mat(a.row(row)), arma::cx_mat(b.row(0)));
      };
      EXPECT_TRUE(same(series.voltage, alone.voltage)) << row << " " << threads;
      EXPECT_TRUE(same(series.Scalc, alone.Scalc)) << row << " " << threads;
      EXPECT_TRUE(same(series.Sf, alone.Sf)) << row << " " << threads;
      EXPECT_TRUE(same(series.St, alone.St)) << row << " " << threads;
      EXPECT_TRUE(identical(arma::mat(series.Loading.row(row)), arma::mat(alone.Loading.row(0)))) << row;
      EXPECT_EQ(series.bus_types[row], alone.bus_types[0]) << row << " " << threads;
      EXPECT_EQ(series.stats[row].size(), alone.stats[0].size()) << row << " " << threads;
      EXPECT_EQ(series.getMaxErrorAt(row), alone.getMaxErrorAt(0)) << row << " " << threads;
    }
    EXPECT_EQ(series.voltage(3, 13), arma::cx_double(0.0, 0.0));  // not solved at all
    EXPECT_GT(std::abs(series.voltage(2, 13)), 0.9);
  }
}

TEST(RunPowerFlow, RowsFollowTheRequestedSteps) {
  const HybridCircuit grid = scaledIeee14(6);
  const PowerFlowResults r = runPowerFlow(grid, kTight, {5, 2, 5}, 0, true, std::nullopt);
  EXPECT_TRUE(arma::all(r.time_indices == arma::uvec{5 * 3600, 2 * 3600, 5 * 3600}));
  EXPECT_TRUE(identical(arma::cx_mat(r.voltage.row(0)), arma::cx_mat(r.voltage.row(2))));
  const PowerFlowResults single = runPowerFlow(grid, kTight, {2}, 1, true, std::nullopt);
  EXPECT_TRUE(identical(arma::cx_mat(r.voltage.row(1)), arma::cx_mat(single.voltage.row(0))));
  EXPECT_EQ(r.bus_names[3], "bus3");
  EXPECT_EQ(r.stats[1].size(), 1u);
}

TEST(RunPowerFlow, BadRequestsFailBeforeAnyWork) {
  const HybridCircuit grid = scaledIeee14(3);
  EXPECT_THROW(runPowerFlow(grid, kTight, {0, 3}, 1, true, std::nullopt), std::out_of_range);
  try {
    runPowerFlow(grid, kTight, {}, 1, true, arma::cx_vec(13, arma::fill::ones));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "V0 size must match the number of calculation nodes");
  }
  const PowerFlowResults none = runPowerFlow(HybridCircuit("", "", 0, 100.0, 50.0), kTight, {}, 0, true, std::nullopt);
  EXPECT_EQ(none.rowCount(), 0u);
}

TEST(RunPowerFlow, AWorkerErrorFailsTheWholeCallAfterTheJoin) {
  // A load with no node at step 7 cannot be compiled there.
  HybridCircuit grid = scaledIeee14(12);
  grid.getLoads()[0]->setCalcNodeAt(7, nullptr);
  for (const uint64_t threads : {1u, 4u, 0u}) {
    try {
      runPowerFlow(grid, kTight, {}, threads, true, std::nullopt);
      FAIL() << "no error with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("bus-branch ready"), std::string::npos) << e.what();
    }
  }
  // The other steps are fine on their own.
  EXPECT_NO_THROW(runPowerFlow(grid, kTight, {0, 6, 8}, 3, true, std::nullopt));
}

TEST(RunPowerFlow, StartsFromV0OnlyWhenAsked) {
  const HybridCircuit grid = scaledIeee14(1);
  const PowerFlowResults flat = runPowerFlow(grid, kTight, {0}, 1, true, std::nullopt);
  const arma::cx_vec solved = flat.voltage.row(0).st();
  const PowerFlowOptions warm(SolverType::NR, true, false, true, 1e-10);
  const PowerFlowResults again = runPowerFlow(grid, warm, {0}, 1, true, solved);
  EXPECT_EQ(again.stats[0][0].iterations[0], 0u);
  EXPECT_GT(runPowerFlow(grid, kTight, {0}, 1, true, solved).stats[0][0].iterations[0], 0u);
}

TEST(RunSingleTimePowerFlow, MatchesTheTimeSeriesRow) {
  const HybridCircuit grid = scaledIeee14(4);
  NumericCircuit nc = compileAt(grid, 3);
  const PowerFlowResults single = runSingleTimePowerFlow(nc, kTight, std::nullopt);
  const PowerFlowResults series = runPowerFlow(grid, kTight, {3}, 1, true, std::nullopt);
  EXPECT_TRUE(identical(single.voltage, series.voltage));
  EXPECT_TRUE(identical(single.Sf, series.Sf));
  EXPECT_TRUE(arma::all(single.time_indices == arma::uvec{0}));
  ASSERT_FALSE(single.logger.lines.empty());
  EXPECT_EQ(single.logger.lines[0], "BEGIN run( ). islands located: 1");
  // The compiled circuit keeps the workspace for its next power flow.
  EXPECT_EQ(nc.solverCache().size(), 1u);
  EXPECT_THROW(runSingleTimePowerFlow(nc, kTight, arma::cx_vec(3)), std::runtime_error);
}

TEST(RunSingleTimePowerFlow, NoActiveBusGivesNoColumns) {
  const HybridCircuit grid = scaledIeee14(1);
  NumericCircuit nc = compileAt(grid, 0);
  nc.bus_data.active.zeros();
  const PowerFlowResults r = runSingleTimePowerFlow(nc, kTight, std::nullopt);
  EXPECT_EQ(r.rowCount(), 1u);
  EXPECT_EQ(r.voltage.n_cols, 0u);
  EXPECT_EQ(nc.logger.lines.back(), "run(): NO ISLANDS LOCATED !");
}

}  // namespace tarvik
