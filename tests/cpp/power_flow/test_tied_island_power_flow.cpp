#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "island_fixtures.h"
#include "numeric/bus_ties.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/island_power_flow.h"

namespace tarvik {

namespace {

using testing::IslandBranch;
using testing::IslandBus;
using testing::makeIslandCircuit;

PowerFlowOptions tight(SolverType solver = SolverType::NR) {
  return PowerFlowOptions(solver, false, false, false, 1e-10, 30, ReactivePowerControlMode::NoControl,
                          TapsControlMode::NoControl, false);
}

IslandPowerFlow solve(NumericCircuit& nc, Logger& log, SolverType solver = SolverType::NR) {
  return runIslandPowerFlow(nc, tight(solver), arma::vec(nc.getBusCount(), arma::fill::zeros), nc.Vbus(), log);
}

bool logged(const Logger& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Every bus's balance: its power (MW) equals the flows leaving it on all branches, ties included,
// plus its shunts (none here).
void expectBalanced(const NumericCircuit& nc, const NumericPowerFlowResults& r) {
  arma::cx_vec out(nc.getBusCount(), arma::fill::zeros);
  for (arma::uword k = 0; k < nc.getBranchCount(); ++k) {
    out[nc.branch_data.getF()[k]] += r.Sf[k];
    out[nc.branch_data.getT()[k]] += r.St[k];
  }
  for (arma::uword b = 0; b < nc.getBusCount(); ++b) {
    EXPECT_NEAR(std::abs(out[b] - r.Scalc[b]), 0.0, 1e-6) << "bus " << b;
  }
}

}  // namespace

// Slack 1.0 at bus 0, a line 0-1 (x 0.1), a tie 1-2 and 50 + j10 MW at bus 2: the grid of bus 0,
// the line and the load at bus 1 alone, whose solution both tied buses share; the tie carries
// the load from bus 1 to bus 2.
TEST(TiedIslandPowerFlow, TiedBusesShareTheVoltageOfTheMergedGrid) {
  for (const SolverType solver : {SolverType::NR, SolverType::IWAMOTO, SolverType::LM, SolverType::FD, SolverType::HELM}) {
    SCOPED_TRACE(getSolverTypeName(solver));
    NumericCircuit tied = makeIslandCircuit(
        {{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {50.0, 10.0}}},
        {{0, 1, 0.0, 0.1, 0.0}, {1, 2, 0.0, 0.0, 0.0}});
    NumericCircuit plain =
        makeIslandCircuit({{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {50.0, 10.0}}}, {{0, 1, 0.0, 0.1, 0.0}});
    Logger log;
    const NumericPowerFlowResults r = solve(tied, log, solver).results;
    const NumericPowerFlowResults p = solve(plain, log, solver).results;
    ASSERT_TRUE(r.converged);
    ASSERT_TRUE(p.converged);
    EXPECT_EQ(r.V[1], r.V[2]);
    EXPECT_NEAR(std::abs(r.V[1] - p.V[1]), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(r.V[1]), 0.98860, 5e-6);
    EXPECT_NEAR(std::abs(r.Sf[0] - p.Sf[0]), 0.0, 1e-6);
    EXPECT_NEAR(std::abs(r.Sf[1] - std::complex<double>(50.0, 10.0)), 0.0, 1e-6);
    EXPECT_EQ(r.St[1], -r.Sf[1]);
    EXPECT_NEAR(std::abs(r.Scalc[2] + std::complex<double>(50.0, 10.0)), 0.0, 1e-6);
    EXPECT_NEAR(std::abs(r.Scalc[1]), 0.0, 1e-6);
    EXPECT_NEAR(r.Loading[1], std::abs(r.Sf[1]) / 100.0, 1e-12);
    expectBalanced(tied, r);
  }
}

TEST(TiedIslandPowerFlow, ATieThatIsTheOnlyPathToTheSlackJoinsTheSlack) {
  // Slack bus 0 (1.02) reaches the grid only through the tie 0-1.
  NumericCircuit nc = makeIslandCircuit(
      {{BusType::VD, 1.02, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {10.0, 2.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {40.0, 15.0}}},
      {{0, 1, 0.0, 0.0, 0.0}, {1, 2, 0.01, 0.08, 0.02}});
  Logger log;
  const NumericPowerFlowResults r = solve(nc, log).results;
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.V[0], r.V[1]);
  EXPECT_NEAR(std::abs(r.V[0]), 1.02, 1e-12);
  EXPECT_EQ(r.bus_types[0], BusType::VD);
  EXPECT_EQ(r.bus_types[1], BusType::PQ);
  // The tie carries all the slack supplies: bus 1's load and the line's flow.
  EXPECT_NEAR(std::abs(r.Sf[0] - r.Scalc[0]), 0.0, 1e-9);
  EXPECT_NEAR(std::abs(r.Sf[0] - (std::complex<double>(10.0, 2.0) + r.Sf[1])), 0.0, 1e-6);
  expectBalanced(nc, r);
  EXPECT_TRUE(log.lines.empty());
}

TEST(TiedIslandPowerFlow, ALoopOfTiesIsSolvedAndItsClosingTieNamed) {
  // Buses 1, 2, 3 tied in a ring, fed from the slack by the line 0-1.
  NumericCircuit nc = makeIslandCircuit({{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}},
                                         {BusType::PQ, 1.0, 0.0, 0.0, {0.0, 0.0}},
                                         {BusType::PQ, 1.0, 0.0, 0.0, {20.0, 5.0}},
                                         {BusType::PQ, 1.0, 0.0, 0.0, {30.0, 5.0}}},
                                        {{0, 1, 0.0, 0.1, 0.0},
                                         {1, 2, 0.0, 0.0, 0.0},
                                         {2, 3, 0.0, 5e-5, 0.0},
                                         {3, 1, 0.0, 0.0, 0.0}});
  Logger log;
  const NumericPowerFlowResults r = solve(nc, log).results;
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.V[1], r.V[2]);
  EXPECT_EQ(r.V[1], r.V[3]);
  EXPECT_NEAR(std::abs(r.V[1]), 0.98860, 5e-6);  // 50 + j10 through x 0.1, as above
  EXPECT_EQ(r.Sf[3], 0.0);
  EXPECT_TRUE(logged(log, "branch branch 3 closes a loop of zero-impedance branches"));
  expectBalanced(nc, r);
}

TEST(TiedIslandPowerFlow, ABranchBelowTheThresholdWithARatioKeepsItsPlaceWithTheThresholdImpedance) {
  NumericCircuit nc = makeIslandCircuit(
      {{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {50.0, 10.0}}},
      {{0, 1, 0.0, 0.1, 0.0}, {1, 2, 0.0, 0.0, 0.0}});
  nc.branch_data.tap_module[1] = 1.05;
  Logger log;
  // (Newton-Raphson from the flat start finds the low-voltage root of such a stiff branch; the
  // Levenberg-Marquardt method the operating one.)
  const NumericPowerFlowResults r = solve(nc, log, SolverType::LM).results;
  ASSERT_TRUE(r.converged);
  // As the same branch given the threshold impedance.
  NumericCircuit held = nc;
  held.branch_data.x[1] = kZeroImpedanceThreshold * (1.0 + 1e-12);
  Logger held_log;
  const NumericPowerFlowResults h = solve(held, held_log, SolverType::LM).results;
  EXPECT_TRUE(held_log.lines.empty());
  EXPECT_LT(arma::abs(r.V - h.V).max(), 1e-9);
  EXPECT_TRUE(logged(log, "branch branch 1 has an impedance of 0 p.u., below the zero-impedance threshold 0.0001 "
                          "p.u., but cannot tie its buses"));
  // The ratio holds across the branch, up to the drop over the threshold impedance.
  EXPECT_NEAR(std::abs(r.V[2]) * 1.05, std::abs(r.V[1]), 1e-4);
  expectBalanced(nc, r);
  // The compiled branch keeps its own impedance.
  EXPECT_EQ(nc.branch_data.x[1], 0.0);
}

TEST(TiedIslandPowerFlow, TiedVoltageControlledBusesWithDifferentSetPointsAreLogged) {
  // PV units at buses 1 (1.01) and 2 (1.03) joined by a tie: the joined bus holds one of them.
  NumericCircuit nc = makeIslandCircuit({{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}},
                                         {BusType::PV, 1.01, 10.0, 0.0, {0.0, 0.0}},
                                         {BusType::PV, 1.03, 10.0, 0.0, {40.0, 10.0}}},
                                        {{0, 1, 0.01, 0.1, 0.0}, {1, 2, 0.0, 0.0, 0.0}});
  Logger log;
  const NumericPowerFlowResults r = solve(nc, log).results;
  ASSERT_TRUE(r.converged);
  EXPECT_TRUE(logged(log, "buses bus 1 and bus 2 are joined by zero-impedance branches (bus ties) but hold different "
                          "voltages (1.01 and 1.03 p.u.): the joined bus holds that of bus 1"));
  EXPECT_NEAR(std::abs(r.V[2]), 1.01, 1e-10);
  expectBalanced(nc, r);
}

TEST(BusTies, OnlyBranchesInServiceBelowTheThresholdAreCandidates) {
  NumericCircuit nc = makeIslandCircuit(
      {{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {5.0, 1.0}}},
      {{0, 1, 0.0, kZeroImpedanceThreshold, 0.0}, {0, 1, 0.0, 0.0, 0.0}});
  EXPECT_TRUE(hasBusTieCandidate(nc.branch_data));
  nc.branch_data.active[1] = 0;
  EXPECT_FALSE(hasBusTieCandidate(nc.branch_data));  // |z| at the threshold is no tie
  Logger log;
  EXPECT_FALSE(findBusTies(nc, log).has_value());
}

}  // namespace tarvik
