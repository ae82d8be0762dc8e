#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "grid_fixtures.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

using testing::TestBranch;
using testing::TestGrid;

struct NrSettings {
  double tolerance = 1e-10;
  std::size_t max_iter = 20;
  ReactivePowerControlMode control = ReactivePowerControlMode::NoControl;
  double mu0 = 1.0;
};

QLimits noLimits(arma::uword nbus) {
  return QLimits{arma::vec(nbus, arma::fill::zeros), arma::vec(nbus, arma::fill::zeros)};
}

NumericPowerFlowResults runNr(const TestGrid& grid, const QLimits& q_limits,
                              const NrSettings& settings = {}) {
  Logger log;
  return solveNr(grid.nbus(), grid.nbr(), log, false, grid.admittances, grid.V0, grid.Sbus,
                 grid.I0, grid.Y0, q_limits, grid.pv, grid.pq, settings.tolerance,
                 settings.max_iter, 0.5, settings.max_iter, settings.mu0, settings.control);
}

// IEEE 14 unit limits (MVAr) of PYPOWER's case14, per unit on 100 MVA.
QLimits ieee14Limits() {
  QLimits q = noLimits(14);
  const arma::uword buses[] = {1, 2, 5, 7};
  const double qmax[] = {50, 40, 24, 24};
  const double qmin[] = {-40, 0, -6, -6};
  for (int k = 0; k < 4; ++k) {
    q.qmax_bus[buses[k]] = qmax[k] / 100.0;
    q.qmin_bus[buses[k]] = qmin[k] / 100.0;
  }
  return q;
}

void expectSolution(const NumericPowerFlowResults& results,
                    const std::vector<std::pair<double, double>>& expected) {
  ASSERT_EQ(results.V.n_elem, expected.size());
  for (std::size_t b = 0; b < expected.size(); ++b) {
    EXPECT_NEAR(std::abs(results.V[b]), expected[b].first, 1e-8) << "bus " << b;
    EXPECT_NEAR(std::arg(results.V[b]) * 180.0 / M_PI, expected[b].second, 1e-6) << "bus " << b;
  }
}

// Three buses: slack 0; PV bus 1 (set point 1.05, unit 50 MW, local load 20 MVAr); PQ bus 2 with
// 100 MW + 50 MVAr of load.
TestGrid threeBus() {
  TestGrid grid;
  buildAdmittances(grid, 3,
                   {{0, 1, 0.01, 0.1, 0.02, 0, 0}, {1, 2, 0.01, 0.1, 0.02, 0, 0},
                    {0, 2, 0.02, 0.2, 0.04, 0, 0}},
                   arma::cx_vec(3, arma::fill::zeros));
  grid.Sbus = {arma::cx_double(0, 0), arma::cx_double(0.5, -0.2), arma::cx_double(-1.0, -0.5)};
  grid.I0.zeros(3);
  grid.Y0.zeros(3);
  grid.V0 = {arma::cx_double(1.0, 0), arma::cx_double(1.05, 0), arma::cx_double(1.0, 0)};
  grid.vd = {0};
  grid.pv = {1};
  grid.pq = {2};
  return grid;
}

}  // namespace

TEST(SolveNr, Ieee14MatchesPypower) {
  const TestGrid grid = testing::ieee14();
  const NumericPowerFlowResults results = runNr(grid, ieee14Limits());
  ASSERT_TRUE(results.converged);
  EXPECT_EQ(results.solver, NR);
  EXPECT_LE(results.iterations, 6u);
  EXPECT_LE(results.norm_f, 1e-10);
  expectSolution(results, testing::ieee14Solution());

  // The units' reactive output: bus injection minus load.
  const arma::uword gen_buses[] = {0, 1, 2, 5, 7};
  for (int k = 0; k < 5; ++k) {
    const arma::uword b = gen_buses[k];
    const double q_gen = (results.Scalc[b].imag() - grid.Sbus[b].imag()) * 100.0;
    EXPECT_NEAR(q_gen, testing::ieee14GeneratorQ()[k], 1e-6) << "bus " << b;
  }
}

TEST(SolveNr, Ieee14WithLimitsWithinReachChangesNothing) {
  const TestGrid grid = testing::ieee14();
  NrSettings settings;
  settings.control = ReactivePowerControlMode::Direct;
  const NumericPowerFlowResults results = runNr(grid, ieee14Limits(), settings);
  ASSERT_TRUE(results.converged);
  expectSolution(results, testing::ieee14Solution());
}

TEST(SolveNr, Ieee14UnitAtItsUpperLimit) {
  // The unit at bus 2 (local load 19 MVAr) limited to 20 MVAr; it needs 25.08 MVAr otherwise.
  // Reference: PYPOWER 5.1.21 runpf(case14()) with bus 3 (numbered from 1) made PQ and its unit
  // fixed at Qg = 20 MVAr, PF_TOL = 1e-12; every other unit stays within its limits there.
  const std::vector<std::pair<double, double>> expected = {
      {1.060000000000, 0.000000000000},   {1.045000000000, -4.982533949458},
      {1.004618353620, -12.670432207056}, {1.016391799010, -10.308259468676},
      {1.018719911117, -8.772689362113},  {1.070000000000, -14.228440712195},
      {1.060940043182, -13.358424373937}, {1.090000000000, -13.358424373937},
      {1.055374355829, -14.937945844433}, {1.050522698396, -15.098030039408},
      {1.056670461011, -14.794380471196}, {1.055146175392, -15.082935949446},
      {1.050299754250, -15.162556695014}, {1.035173577590, -16.036636891120},
  };
  const TestGrid grid = testing::ieee14();
  QLimits q_limits = ieee14Limits();
  q_limits.qmax_bus[2] = 0.2;
  NrSettings settings;
  settings.control = ReactivePowerControlMode::Direct;
  const NumericPowerFlowResults results = runNr(grid, q_limits, settings);
  ASSERT_TRUE(results.converged);
  expectSolution(results, expected);
  EXPECT_NEAR((results.Scalc[2].imag() - grid.Sbus[2].imag()) * 100.0, 20.0, 1e-7);
}

TEST(SolveNr, GeneratorEndsAtItsLimitDespiteALocalLoad) {
  const TestGrid grid = threeBus();
  QLimits q_limits = noLimits(3);
  q_limits.qmax_bus[1] = 0.3;
  q_limits.qmin_bus[1] = -0.3;

  // Unlimited, the unit would give more than 30 MVAr.
  const NumericPowerFlowResults free_run = runNr(grid, q_limits);
  ASSERT_TRUE(free_run.converged);
  const double free_q_gen = free_run.Scalc[1].imag() + 0.2;
  ASSERT_GT(free_q_gen, 0.3);
  EXPECT_NEAR(std::abs(free_run.V[1]), 1.05, 1e-12);

  NrSettings settings;
  settings.control = ReactivePowerControlMode::Direct;
  const NumericPowerFlowResults limited = runNr(grid, q_limits, settings);
  ASSERT_TRUE(limited.converged);
  const double q_gen = limited.Scalc[1].imag() + 0.2;  // bus injection minus the local load
  EXPECT_NEAR(q_gen, 0.3, 1e-9);
  EXPECT_LT(std::abs(limited.V[1]), 1.05);
  // The solution balances: the bus with its unit at 30 MVAr and its load.
  arma::cx_vec specified = grid.Sbus;
  specified[1] = arma::cx_double(0.5, 0.1);
  const arma::cx_vec mismatch = calcPower(grid.admittances.Ybus, limited.V) - specified;
  EXPECT_LT(arma::abs(mismatch.tail(2)).max(), 1e-9);
}

TEST(SolveNr, FiveBusWithZipLoadsAndAPhaseShifter) {
  TestGrid grid;
  arma::cx_vec shunts(5, arma::fill::zeros);
  shunts[3] = arma::cx_double(0.0, 0.1);
  testing::buildAdmittances(grid, 5,
                            {{0, 1, 0.02, 0.06, 0.03, 0, 0},
                             {0, 2, 0.08, 0.24, 0.025, 0, 0},
                             {1, 2, 0.06, 0.18, 0.02, 0.98, 0},
                             {1, 3, 0.06, 0.18, 0.02, 0, 3.0},
                             {1, 4, 0.04, 0.12, 0.015, 0, 0},
                             {2, 3, 0.01, 0.03, 0.01, 0, 0},
                             {3, 4, 0.08, 0.24, 0.025, 1.02, -2.0}},
                            shunts);
  grid.Sbus = {arma::cx_double(0, 0), arma::cx_double(0.4, -0.1), arma::cx_double(-0.45, -0.15),
               arma::cx_double(-0.4, -0.05), arma::cx_double(-0.3, -0.1)};
  grid.I0 = {0, 0, arma::cx_double(-0.05, 0.02), 0, arma::cx_double(-0.1, 0.0)};
  grid.Y0 = {0, 0, 0, arma::cx_double(-0.08, 0.03), arma::cx_double(-0.02, -0.01)};
  grid.V0 = {arma::cx_double(1.06, 0), arma::cx_double(1.02, 0), 1.0, 1.0, 1.0};
  grid.vd = {0};
  grid.pv = {1};
  grid.pq = {2, 3, 4};

  const NumericPowerFlowResults results = runNr(grid, noLimits(5));
  ASSERT_TRUE(results.converged);
  EXPECT_LE(results.iterations, 8u);
  EXPECT_NEAR(std::abs(results.V[0]), 1.06, 1e-14);
  EXPECT_NEAR(std::abs(results.V[1]), 1.02, 1e-12);
  // Independent check of the balance, the ZIP parts at the solved magnitudes.
  const arma::vec Vm = arma::abs(results.V);
  const arma::cx_vec specified =
      grid.Sbus + arma::conj(grid.I0) % Vm + arma::conj(grid.Y0) % (Vm % Vm);
  const arma::cx_vec mismatch = calcPower(grid.admittances.Ybus, results.V) - specified;
  EXPECT_LT(std::abs(mismatch[1].real()), 1e-10);
  EXPECT_LT(arma::abs(mismatch.tail(3)).max(), 1e-10);
  EXPECT_LT(arma::abs(results.Scalc - calcPower(grid.admittances.Ybus, results.V)).max(), 1e-14);
}

TEST(SolveNr, FailuresAreReportedWithANonZeroError) {
  struct Case {
    const char* what;
    TestGrid grid;
    bool expect_infinite;
    arma::uword iterations;  // the pass whose linear system failed or whose search stalled counts
  };
  // A bus held only by its shunt: its angle does not enter any equation, so the Jacobian is
  // singular.
  TestGrid singular;
  arma::cx_vec shunts(3, arma::fill::zeros);
  shunts[2] = arma::cx_double(0.0, 0.1);
  testing::buildAdmittances(singular, 3, {{0, 1, 0.01, 0.1, 0, 0, 0}}, shunts);
  singular.Sbus = {0, arma::cx_double(-0.5, -0.1), arma::cx_double(-0.1, 0.0)};
  singular.I0.zeros(3);
  singular.Y0.zeros(3);
  singular.V0 = arma::cx_vec(3, arma::fill::value(arma::cx_double(1.0, 0.0)));
  singular.pq = {1, 2};
  // A load far beyond what the line can carry: no solution exists.
  TestGrid overloaded;
  testing::buildAdmittances(overloaded, 2, {{0, 1, 0.01, 0.3, 0, 0, 0}},
                            arma::cx_vec(2, arma::fill::zeros));
  overloaded.Sbus = {0, arma::cx_double(-5.0, -2.0)};
  overloaded.I0.zeros(2);
  overloaded.Y0.zeros(2);
  overloaded.V0 = arma::cx_vec(2, arma::fill::value(arma::cx_double(1.0, 0.0)));
  overloaded.pq = {1};

  const Case cases[] = {{"singular Jacobian", singular, true, 1},
                        {"no solution", overloaded, false, 10}};
  for (const Case& c : cases) {
    const NumericPowerFlowResults results = runNr(c.grid, noLimits(c.grid.nbus()));
    EXPECT_FALSE(results.converged) << c.what;
    EXPECT_EQ(results.solver, NR) << c.what;
    EXPECT_GT(results.norm_f, 1e-3) << c.what;
    EXPECT_FALSE(std::isnan(results.norm_f)) << c.what;
    EXPECT_EQ(std::isinf(results.norm_f), c.expect_infinite) << c.what;
    EXPECT_EQ(results.iterations, c.iterations) << c.what;
    EXPECT_TRUE(results.V.is_finite()) << c.what;
  }
}

TEST(SolveNr, StartAndLimitEdges) {
  const TestGrid grid = testing::ieee14();
  const QLimits q_limits = ieee14Limits();
  // Starting at the solution: converged without iterating, Scalc at the start voltages.
  TestGrid solved = grid;
  solved.V0 = runNr(grid, q_limits).V;
  NrSettings loose;
  loose.tolerance = 1e-6;
  const NumericPowerFlowResults at_solution = runNr(solved, q_limits, loose);
  EXPECT_TRUE(at_solution.converged);
  EXPECT_EQ(at_solution.iterations, 0u);
  EXPECT_LT(arma::abs(at_solution.Scalc - calcPower(grid.admittances.Ybus, solved.V0)).max(),
            1e-15);

  // No iterations allowed: not converged, the start mismatch reported.
  NrSettings none;
  none.max_iter = 0;
  const NumericPowerFlowResults no_iterations = runNr(grid, q_limits, none);
  EXPECT_FALSE(no_iterations.converged);
  EXPECT_EQ(no_iterations.iterations, 0u);
  EXPECT_GT(no_iterations.norm_f, 0.1);
}

TEST(SolveNr, TrivialIslands) {
  // Only slack buses.
  TestGrid slack_only = threeBus();
  slack_only.pv.reset();
  slack_only.pq.reset();
  NumericPowerFlowResults results = runNr(slack_only, noLimits(3));
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.solver, NR);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_TRUE(arma::all(results.Scalc == slack_only.Sbus));

  // Only PQ buses: no source.
  TestGrid pq_only = threeBus();
  pq_only.pv.reset();
  pq_only.pq = {0, 1, 2};
  results = runNr(pq_only, noLimits(3));
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.solver, NoSolver);
  EXPECT_TRUE(arma::all(results.V == arma::cx_double(0.0)));

  // Fewer stored admittances than buses: cannot be solved, and says so.
  TestGrid sparse = threeBus();
  sparse.admittances.Ybus = arma::sp_cx_mat(3, 3);
  sparse.admittances.Ybus(0, 0) = arma::cx_double(1.0, -5.0);
  results = runNr(sparse, noLimits(3));
  EXPECT_FALSE(results.converged);
  EXPECT_TRUE(std::isinf(results.norm_f));
  EXPECT_TRUE(arma::all(results.V == sparse.V0));
}

TEST(SolveNr, RefusesInputsOfTheWrongSize) {
  TestGrid grid = threeBus();
  grid.V0 = arma::cx_vec(2, arma::fill::ones);
  EXPECT_THROW(runNr(grid, noLimits(3)), std::invalid_argument);
  grid = threeBus();
  grid.pq = {7};
  EXPECT_THROW(runNr(grid, noLimits(3)), std::out_of_range);
  grid = threeBus();
  NrSettings settings;
  settings.control = ReactivePowerControlMode::Direct;
  EXPECT_THROW(runNr(grid, noLimits(2), settings), std::invalid_argument);
}

// A workspace keeps what a solve found at its start point for the solves after it; a solve after
// others must still give, bit for bit, what it gives alone on a fresh workspace, whatever changed
// in between: the admittance values on the same pattern, the start voltages, the classification.
// The form without a workspace borrows the one the last solve gave back.
TEST(SolveNr, ResultsDoNotDependOnTheSolvesBefore) {
  const TestGrid base = testing::ieee14();
  TestGrid stiffer = base;
  stiffer.admittances.Ybus *= 1.01;
  TestGrid turned = base;
  turned.V0[3] = std::polar(1.0, 0.01);
  TestGrid classified = base;
  classified.pq = arma::join_cols(base.pq, arma::uvec{base.pv[base.pv.n_elem - 1]});
  classified.pv = base.pv.head(base.pv.n_elem - 1);
  const std::vector<const TestGrid*> sequence = {&base, &base, &base, &stiffer, &base, &turned, &base,
                                                 &classified, &base, &base};
  const QLimits limits = ieee14Limits();
  const auto solveOn = [&](const TestGrid& grid, NewtonWorkspace& workspace) {
    return solveNr({.nbus = grid.nbus(), .nbr = grid.nbr(), .Ybus = grid.admittances.Ybus, .V0 = grid.V0,
                    .Sbus = grid.Sbus, .I0 = grid.I0, .Y0 = grid.Y0, .q_limits = limits},
                   grid.pv, grid.pq, {.tolerance = 1e-10, .max_iter = 20},
                   {.mu0 = 1.0, .correction_parameter = 0.5, .max_backtracks = 20}, workspace);
  };
  const auto sameBits = [](const arma::cx_vec& a, const arma::cx_vec& b) {
    return a.n_elem == b.n_elem && std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(arma::cx_double)) == 0;
  };
  NewtonWorkspace kept;
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    const NumericPowerFlowResults in_turn = solveOn(*sequence[k], kept);
    const NumericPowerFlowResults borrowed = runNr(*sequence[k], limits);
    NewtonWorkspace fresh;
    const NumericPowerFlowResults alone = solveOn(*sequence[k], fresh);
    ASSERT_TRUE(alone.converged) << "solve " << k;
    for (const NumericPowerFlowResults* other : {&in_turn, &borrowed}) {
      EXPECT_TRUE(sameBits(other->V, alone.V)) << "solve " << k;
      EXPECT_TRUE(sameBits(other->Scalc, alone.Scalc)) << "solve " << k;
      EXPECT_EQ(other->iterations, alone.iterations) << "solve " << k;
      EXPECT_EQ(std::memcmp(&other->norm_f, &alone.norm_f, sizeof(double)), 0) << "solve " << k;
    }
  }
}

}  // namespace tarvik
