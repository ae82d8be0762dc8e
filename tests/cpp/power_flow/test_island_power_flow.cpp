#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "island_fixtures.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

using testing::makeIslandCircuit;
using testing::threeBusCircuit;

PowerFlowOptions options(SolverType solver, bool retry = true, double tolerance = 1e-8,
                         std::uint64_t max_iter = 30, bool distributed_slack = false) {
  return PowerFlowOptions(solver, retry, false, false, tolerance, max_iter, ReactivePowerControlMode::NoControl,
                          TapsControlMode::NoControl, distributed_slack);
}

IslandPowerFlow solve(NumericCircuit& nc, const PowerFlowOptions& o, Logger& log) {
  return runIslandPowerFlow(nc, o, arma::vec(nc.getBusCount(), arma::fill::zeros), nc.Vbus(), log);
}

// The bus powers in MW that the solved voltages imply.
arma::cx_vec impliedPower(NumericCircuit& nc, const arma::cx_vec& V) {
  const ConnectivityMatrices conn = nc.getConnectivity();
  return calcPower(nc.getAdmittances(conn).Ybus, V) * nc.Sbase;
}

}  // namespace

TEST(SolverRetryList, ChosenSolverFirstThenTheFixedOrder) {
  struct Case {
    SolverType chosen;
    bool retry;
    std::vector<SolverType> expected;
  };
  const std::vector<Case> cases = {
      {SolverType::NR, true, {SolverType::NR, SolverType::IWAMOTO, SolverType::HELM, SolverType::FD, SolverType::LM, SolverType::LACPF, SolverType::DC}},
      {SolverType::LM, true, {SolverType::LM, SolverType::NR, SolverType::IWAMOTO, SolverType::HELM, SolverType::FD, SolverType::LACPF, SolverType::DC}},
      {SolverType::DC, true, {SolverType::DC, SolverType::NR, SolverType::IWAMOTO, SolverType::HELM, SolverType::FD, SolverType::LM, SolverType::LACPF}},
      {SolverType::NoSolver, true, {SolverType::NoSolver, SolverType::NR, SolverType::IWAMOTO, SolverType::HELM, SolverType::FD, SolverType::LM, SolverType::LACPF, SolverType::DC}},
      {SolverType::HELM, false, {SolverType::HELM}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getSolverRetryList(options(c.chosen, c.retry)), c.expected) << static_cast<int>(c.chosen);
  }
}

TEST(IslandPowerFlow, NewtonSolutionBalancesEveryBusAndBranch) {
  NumericCircuit nc = threeBusCircuit();
  Logger log;
  const IslandPowerFlow out = solve(nc, options(SolverType::NR), log);
  const NumericPowerFlowResults& r = out.results;
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.solver, SolverType::NR);
  ASSERT_EQ(out.stats.converged.size(), 1u);  // no retry after a converged first try
  EXPECT_LT(r.norm_f, 1e-8);
  EXPECT_NEAR(std::abs(r.V[0]), 1.02, 1e-12);
  EXPECT_NEAR(std::abs(r.V[1]), 1.01, 1e-9);
  EXPECT_EQ(r.bus_types, (std::vector<BusType>{BusType::VD, BusType::PV, BusType::PQ}));

  // Bus powers in MW equal what the voltages imply; the PQ bus draws its load, the PV bus
  // injects its net active power.
  const arma::cx_vec S = impliedPower(nc, r.V);
  for (arma::uword b = 0; b < 3; ++b) EXPECT_NEAR(std::abs(r.Scalc[b] - S[b]), 0.0, 1e-6) << b;
  EXPECT_NEAR(r.Scalc[2].real(), -60.0, 1e-6);
  EXPECT_NEAR(r.Scalc[2].imag(), -25.0, 1e-6);
  EXPECT_NEAR(r.Scalc[1].real(), 20.0, 1e-6);
  // Each bus's injection leaves through its branches.
  const arma::cx_double out_of_2 = r.St[1] + r.St[2];
  EXPECT_NEAR(std::abs(out_of_2 - r.Scalc[2]), 0.0, 1e-6);
  for (arma::uword k = 0; k < 3; ++k) EXPECT_NEAR(std::abs(r.Losses[k] - (r.Sf[k] + r.St[k])), 0.0, 1e-12);
  EXPECT_TRUE(log.lines.empty());
}

TEST(IslandPowerFlow, EveryIterativeSolverReachesTheNewtonSolution) {
  NumericCircuit reference_nc = threeBusCircuit();
  Logger log;
  const arma::cx_vec reference = solve(reference_nc, options(SolverType::NR), log).results.V;
  for (const SolverType solver : {SolverType::IWAMOTO, SolverType::LM, SolverType::HELM, SolverType::FD}) {
    NumericCircuit nc = threeBusCircuit();
    const IslandPowerFlow out = solve(nc, options(solver, false), log);
    EXPECT_TRUE(out.results.converged) << static_cast<int>(solver);
    EXPECT_EQ(out.results.solver, solver);
    EXPECT_LT(arma::abs(out.results.V - reference).max(), 1e-6) << static_cast<int>(solver);
  }
}

TEST(IslandPowerFlow, LinearDcRunsOnceWithLosslessFlowsInMegawatts) {
  NumericCircuit nc = threeBusCircuit();
  Logger log;
  const IslandPowerFlow out = solve(nc, options(SolverType::DC, true), log);
  ASSERT_EQ(out.stats.solver, std::vector<SolverType>{SolverType::DC});
  const NumericPowerFlowResults& r = out.results;
  EXPECT_TRUE(r.converged);
  for (arma::uword k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(r.St[k].real(), -r.Sf[k].real());
    EXPECT_EQ(r.Losses[k], arma::cx_double(0.0, 0.0));
  }
  // The load bus takes its 60 MW through its two branches.
  EXPECT_NEAR(r.Sf[1].real() + r.Sf[2].real(), 60.0, 1e-6);
  EXPECT_GT(std::abs(r.Scalc[0].real()), 1.0);  // MW, not per unit
}

TEST(IslandPowerFlow, NoSolverIsRefusedBeforeAnySolverRuns) {
  for (const bool retry : {true, false}) {
    NumericCircuit nc = threeBusCircuit();
    Logger log;
    try {
      solve(nc, options(SolverType::NoSolver, retry), log);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No solver selected!");
    }
  }
}

TEST(IslandPowerFlow, IslandWithoutASourceIsDeEnergisedAndConverged) {
  // Two PQ buses: nothing sets a voltage. A single bus with nothing attached is logged too, unless
  // ignore_single_node_islands leaves it out.
  struct Case {
    std::vector<testing::IslandBus> buses;
    std::vector<testing::IslandBranch> branches;
    bool ignore_single_node_islands;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {{{BusType::PQ, 1.0, 0.0, 0.0, {10.0, 4.0}}, {BusType::PQ, 1.0, 0.0, 0.0, {0.0, 0.0}}},
       {{0, 1, 0.01, 0.1, 0.0}},
       true,
       {"island of 2 buses (bus 0, bus 1) has no source: de-energised, unserved load 10 MW, 4 MVAr"}},
      {{{BusType::PQ, 1.0, 0.0, 0.0, {0.0, 0.0}}}, {}, false,
       {"island of 1 bus (bus 0) has no source: de-energised, unserved load 0 MW, 0 MVAr"}},
      {{{BusType::PQ, 1.0, 0.0, 0.0, {0.0, 0.0}}}, {}, true, {}},
      {{{BusType::PQ, 1.0, 0.0, 0.0, {3.0, 1.0}}}, {}, true,
       {"island of 1 bus (bus 0) has no source: de-energised, unserved load 3 MW, 1 MVAr"}},
  };
  for (const Case& c : cases) {
    NumericCircuit nc = makeIslandCircuit(c.buses, c.branches);
    PowerFlowOptions o(SolverType::NR, true, false, false, 1e-8, 30, ReactivePowerControlMode::NoControl,
                       TapsControlMode::NoControl, false, c.ignore_single_node_islands);
    Logger log;
    const IslandPowerFlow out = solve(nc, o, log);
    const NumericPowerFlowResults& r = out.results;
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.solver, SolverType::NoSolver);
    EXPECT_TRUE(arma::all(r.V == arma::cx_double(0.0, 0.0)));
    EXPECT_TRUE(arma::all(r.Scalc == arma::cx_double(0.0, 0.0)));
    EXPECT_TRUE(arma::all(r.Sf == arma::cx_double(0.0, 0.0)));
    EXPECT_EQ(r.norm_f, 0.0);
    ASSERT_EQ(out.stats.converged, std::vector<bool>{true});
    EXPECT_EQ(log.lines, c.log);
  }
}

TEST(IslandPowerFlow, RetryKeepsOnlyFiniteImprovements) {
  // No method reaches 1e-30 in two iterations; the retries go on and every recorded run improves.
  NumericCircuit nc = threeBusCircuit();
  Logger log;
  const IslandPowerFlow out = solve(nc, options(SolverType::NR, true, 1e-30, 2), log);
  const SimulationStats& s = out.stats;
  ASSERT_GE(s.norm_f.size(), 1u);
  for (std::size_t i = 0; i < s.norm_f.size(); ++i) {
    EXPECT_TRUE(std::isfinite(s.norm_f[i]));
    if (i > 0 && !s.converged[i]) EXPECT_LT(s.norm_f[i], s.norm_f[i - 1]);
  }
  EXPECT_EQ(out.results.solver, s.solver.back());
  EXPECT_EQ(out.results.norm_f, s.norm_f.back());
  // Linear DC, last in the order, is judged by its AC mismatch: it never passes for converged.
  EXPECT_FALSE(out.results.converged);
  EXPECT_NE(out.results.solver, SolverType::DC);
  EXPECT_EQ(out.results.converged, s.converged.back());
}

TEST(IslandPowerFlow, WithoutRetryAFailedSolveReportsItsOwnError) {
  NumericCircuit nc = threeBusCircuit();
  Logger log;
  const IslandPowerFlow out = solve(nc, options(SolverType::NR, false, 1e-14, 1), log);
  EXPECT_FALSE(out.results.converged);
  EXPECT_EQ(out.results.solver, SolverType::NR);
  EXPECT_GT(out.results.norm_f, 1e-14);
  EXPECT_LT(out.results.norm_f, 1.0);
  // Without retries the method itself is tried again, from the linear start, and no other.
  EXPECT_EQ(out.stats.solver, (std::vector<SolverType>{SolverType::NR, SolverType::NR}));
}

TEST(IslandPowerFlow, DistributedSlackSharesTheSlackPowerByInstalledPower) {
  NumericCircuit plain_nc = threeBusCircuit(100.0, 300.0);
  NumericCircuit shared_nc = threeBusCircuit(100.0, 300.0);
  Logger log;
  const IslandPowerFlow plain = solve(plain_nc, options(SolverType::NR), log);
  const IslandPowerFlow shared = solve(shared_nc, options(SolverType::NR, true, 1e-8, 30, true), log);
  ASSERT_TRUE(shared.results.converged);
  ASSERT_EQ(shared.stats.converged.size(), 2u);  // the first solve and the re-solve
  // The slack's first-solve power P moves: three quarters to the PV unit, one quarter stays.
  const double P = plain.results.Scalc[0].real();
  EXPECT_NEAR(shared.results.Scalc[1].real(), plain.results.Scalc[1].real() + 0.75 * P, 1e-6);
  EXPECT_LT(std::abs(shared.results.Scalc[0].real()), 0.3 * std::abs(P));
  EXPECT_TRUE(log.lines.empty());
}

TEST(IslandPowerFlow, DistributedSlackMessagesWithoutInstalledPower) {
  struct Case {
    double pv_generation;
    const char* message;
  };
  const std::vector<Case> cases = {
      {40.0, "slack power cannot be distributed because there is no installed power"},
      {0.0, "slack power cannot be distributed because there is no installed power or generating power"},
  };
  for (const Case& c : cases) {
    NumericCircuit nc = makeIslandCircuit({{BusType::VD, 1.0, 0.0, 0.0, {0.0, 0.0}},
                                           {BusType::PV, 1.0, c.pv_generation, 0.0, {50.0, 10.0}}},
                                          {{0, 1, 0.01, 0.05, 0.0}});
    Logger log;
    const IslandPowerFlow out = solve(nc, options(SolverType::NR, true, 1e-8, 30, true), log);
    EXPECT_TRUE(out.results.converged);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], c.message);
    EXPECT_EQ(out.stats.converged.size(), c.pv_generation > 0.0 ? 2u : 1u);
  }
}

TEST(IslandPowerFlow, HvdcInjectionEntersTheBusBalance) {
  NumericCircuit nc = threeBusCircuit();
  Logger log;
  arma::vec Pbus(3, arma::fill::zeros);
  Pbus[2] = 0.1;  // 10 MW arriving at the load bus
  const IslandPowerFlow out = runIslandPowerFlow(nc, options(SolverType::NR), Pbus, nc.Vbus(), log);
  ASSERT_TRUE(out.results.converged);
  EXPECT_NEAR(out.results.Scalc[2].real(), -50.0, 1e-6);
}

TEST(IslandPowerFlow, StartVoltagesOfAnotherSizeAreRefused) {
  NumericCircuit nc = threeBusCircuit();
  Logger log;
  EXPECT_THROW(runIslandPowerFlow(nc, options(SolverType::NR), arma::vec(3, arma::fill::zeros), arma::cx_vec(2), log),
               std::invalid_argument);
  EXPECT_THROW(runIslandPowerFlow(nc, options(SolverType::NR), arma::vec(2, arma::fill::zeros), nc.Vbus(), log),
               std::invalid_argument);
}

// A Newton method that does not control the units' reactive power never reads their limits, but a
// limit column of another length is refused as building the limits refuses it, controlled or not.
TEST(IslandPowerFlow, UnitLimitColumnsOfAnotherLengthAreRefusedByEveryNewtonMethod) {
  NumericCircuit probe = threeBusCircuit();
  probe.generator_data.Qmax = arma::vec(probe.generator_data.nelm + 1, arma::fill::zeros);
  std::string expected;
  try {
    probe.getQLimits(false);
  } catch (const std::exception& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  for (const SolverType solver : {SolverType::NR, SolverType::IWAMOTO, SolverType::LM}) {
    for (const ReactivePowerControlMode mode : {ReactivePowerControlMode::NoControl, ReactivePowerControlMode::Direct}) {
      SCOPED_TRACE(static_cast<int>(solver));
      NumericCircuit nc = threeBusCircuit();
      nc.generator_data.Qmax = arma::vec(nc.generator_data.nelm + 1, arma::fill::zeros);
      const PowerFlowOptions o(solver, false, false, false, 1e-8, 30, mode, TapsControlMode::NoControl, false);
      Logger log;
      try {
        solve(nc, o, log);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
  }
}

// The classification a worker keeps from step to step equals the one found afresh at every step:
// the branch control sets are kept while the branch block holds and found again when it changes
// (or is one never seen, generation 0); the bus sets follow each step's own types, and without a
// slack bus each step's own injections choose it.
TEST(IslandMatrixReuse, SimulationIndicesEqualTheIndicesFoundAfresh) {
  NumericCircuit nc(6, 1, 0, 0, 0, 0, 0, 100.0);
  nc.branch_data.setCfValue(0, 2, 1);
  nc.branch_data.setCtValue(0, 4, 1);
  struct Step {
    uint64_t generation;
    std::vector<BusType> types;
    BranchControlModes mode;  // of the branch; a block of the same generation keeps its mode
    double p1;                // injection at bus 1 (bus 0 injects 1)
  };
  const std::vector<BusType> usual = {BusType::VD, BusType::PV, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ};
  const std::vector<BusType> two_pv = {BusType::PV, BusType::PV, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ};
  const std::vector<Step> steps = {
      {1, usual, BranchControlModes::BranchVt, 0.0},
      {1, usual, BranchControlModes::BranchVt, 0.0},                     // the same again
      {1, {BusType::VD, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PV, BusType::PQ}, BranchControlModes::BranchVt, 0.0},  // the regulated bus is PV already
      {1, usual, BranchControlModes::BranchVt, 0.0},
      {1, two_pv, BranchControlModes::BranchVt, 0.0},  // no slack: the strongest PV becomes it
      {1, two_pv, BranchControlModes::BranchVt, 2.0},  // the same types, another slack
      {2, usual, BranchControlModes::BranchVf, 0.0},   // a new block: the sets are found again
      {0, usual, BranchControlModes::Fixed, 0.0},      // a block never seen
      {0, usual, BranchControlModes::BranchVt, 0.0},
      {3, {BusType::VD, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ, BusType::PQ}, BranchControlModes::Fixed, 0.0},
      {3, usual, BranchControlModes::Fixed, 0.0},
  };
  IslandMatrixReuse reuse;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(s);
    nc.bus_data.types = steps[s].types;
    nc.branch_data.control_modes[0] = steps[s].mode;
    arma::cx_vec S(6, arma::fill::zeros);
    S[0] = 1.0;
    S[1] = steps[s].p1;
    const SimulationIndices kept = reuse.simulationIndices(nc, steps[s].generation, S, false);
    const SimulationIndices fresh = nc.getSimulationIndices(S, false, false);
    for (const auto& [a, b] : {std::pair{&kept.pq, &fresh.pq}, {&kept.pv, &fresh.pv}, {&kept.vd, &fresh.vd},
                               {&kept.no_slack, &fresh.no_slack}, {&kept.pvpq, &fresh.pvpq},
                               {&kept.k_vt_m, &fresh.k_vt_m}, {&kept.k_vf_beq, &fresh.k_vf_beq},
                               {&kept.i_vt_m, &fresh.i_vt_m}, {&kept.i_vf_beq, &fresh.i_vf_beq}})
      EXPECT_EQ(std::vector<arma::uword>(a->begin(), a->end()), std::vector<arma::uword>(b->begin(), b->end()));
    EXPECT_EQ(kept.types, fresh.types);
    EXPECT_EQ(kept.any_control, fresh.any_control);
  }
  // With verbose every step writes its trace, kept classification or not.
  nc.logger.lines.clear();
  nc.bus_data.types = usual;
  reuse.simulationIndices(nc, 3, arma::cx_vec(6, arma::fill::zeros), true);
  reuse.simulationIndices(nc, 3, arma::cx_vec(6, arma::fill::zeros), true);
  EXPECT_EQ(nc.logger.lines.size(), 2u);
}

}  // namespace tarvik
