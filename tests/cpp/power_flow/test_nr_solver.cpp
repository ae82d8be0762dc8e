#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "power_flow/iwamoto_solver.h"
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
  NewtonWorkspace workspace;
  return solveNr(testing::newtonIsland(grid, q_limits), grid.pv, grid.pq,
                 testing::newtonSettings(settings.tolerance, settings.max_iter, settings.control),
                 testing::stepSearch(settings.mu0, 0.5, settings.max_iter), workspace);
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
  EXPECT_EQ(results.solver, SolverType::NR);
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

namespace {

// Five buses with loads of constant power, current and admittance and a phase shifter.
TestGrid fiveBusWithZipLoads() {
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

  return grid;
}

}  // namespace

TEST(SolveNr, FiveBusWithZipLoadsAndAPhaseShifter) {
  const TestGrid grid = fiveBusWithZipLoads();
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

TEST(SolveNr, LoadsOfConstantCurrentAndAdmittanceKeepTheConvergenceQuadratic) {
  // As much load again as constant current and as constant admittance: with their voltage
  // dependence in the Jacobian, Newton reaches 1e-13 in a few steps (left out, it converges
  // linearly).
  TestGrid grid = fiveBusWithZipLoads();
  for (arma::uword b = 2; b < 5; ++b) {
    grid.I0[b] += std::conj(grid.Sbus[b]);
    grid.Y0[b] += std::conj(grid.Sbus[b]);
  }
  const NumericPowerFlowResults results = runNr(grid, noLimits(5), {.tolerance = 1e-13});
  ASSERT_TRUE(results.converged);
  EXPECT_LE(results.iterations, 6u);
  const arma::vec Vm = arma::abs(results.V);
  const arma::cx_vec specified =
      grid.Sbus + arma::conj(grid.I0) % Vm + arma::conj(grid.Y0) % (Vm % Vm);
  const arma::cx_vec mismatch = calcPower(grid.admittances.Ybus, results.V) - specified;
  EXPECT_LT(arma::abs(mismatch.tail(3)).max(), 1e-13);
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
    EXPECT_EQ(results.solver, SolverType::NR) << c.what;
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
  EXPECT_EQ(results.solver, SolverType::NR);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_TRUE(arma::all(results.Scalc == slack_only.Sbus));

  // Only PQ buses: no source.
  TestGrid pq_only = threeBus();
  pq_only.pv.reset();
  pq_only.pq = {0, 1, 2};
  results = runNr(pq_only, noLimits(3));
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.solver, SolverType::NoSolver);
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
// A workspace borrowed from a solver cache is the one the last solve gave back.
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
    return solveNr(testing::newtonIsland(grid, limits), grid.pv, grid.pq, testing::newtonSettings(1e-10, 20),
                   testing::stepSearch(1.0, 0.5, 20), workspace);
  };
  const auto sameBits = [](const arma::cx_vec& a, const arma::cx_vec& b) {
    return a.n_elem == b.n_elem && std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(arma::cx_double)) == 0;
  };
  NewtonWorkspace kept;
  SolverCache cache;
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    const NumericPowerFlowResults in_turn = solveOn(*sequence[k], kept);
    BorrowedNewtonWorkspace lent(&cache);
    const NumericPowerFlowResults borrowed = solveOn(*sequence[k], lent.get());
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

namespace {

// IEEE 14 with the given branches opened and the given buses pinned: the admittances of the
// circuit without those branches on the pattern of the whole one (their entries kept, at zero).
struct PinnedIeee14 {
  TestGrid whole;    // the whole grid's pattern with the opened circuit's values
  TestGrid reduced;  // the opened circuit on its own pattern, the pinned buses in no bus set
  std::vector<char> pinned;
};

PinnedIeee14 pinnedIeee14(const std::vector<arma::uword>& opened, const arma::uvec& pinned_buses) {
  PinnedIeee14 out{testing::ieee14(), testing::ieee14(), std::vector<char>(14, 0)};
  std::vector<TestBranch> kept;
  for (arma::uword k = 0; k < out.whole.branches.size(); ++k) {
    if (std::find(opened.begin(), opened.end(), k) == opened.end()) kept.push_back(out.whole.branches[k]);
  }
  testing::buildAdmittances(out.reduced, 14, kept, out.whole.bus_shunts);
  arma::sp_cx_mat& Y = out.whole.admittances.Ybus;
  Y.sync();
  Y.mem_resize(Y.n_nonzero);
  arma::cx_double* values = arma::access::rwp(Y.values);
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    for (arma::uword p = Y.col_ptrs[c]; p < Y.col_ptrs[c + 1]; ++p) {
      values[p] = out.reduced.admittances.Ybus(Y.row_indices[p], c);
    }
  }
  for (const arma::uword b : pinned_buses) out.pinned[b] = 1;
  const auto unpinned = [&](const arma::uvec& set) {
    std::vector<arma::uword> rest;
    for (const arma::uword b : set) {
      if (out.pinned[b] == 0) rest.push_back(b);
    }
    return arma::uvec(rest);
  };
  out.reduced.pv = unpinned(out.reduced.pv);
  out.reduced.pq = unpinned(out.reduced.pq);
  return out;
}

NumericPowerFlowResults solveOnWorkspace(const TestGrid& grid, const QLimits& limits, const std::vector<char>* pinned,
                                         NewtonWorkspace& workspace, ReactivePowerControlMode control) {
  return solveNr(testing::newtonIsland(grid, limits, pinned), grid.pv, grid.pq,
                 testing::newtonSettings(1e-10, 20, control), testing::stepSearch(1.0, 0.5, 20), workspace);
}

}  // namespace

// Pinned buses cut off by opened branches: the solve on the whole grid's Jacobian pattern is the
// solve of the buses left, and the pinned buses keep their start voltages; with and without the
// reactive limits, which bind at bus 2 and move a PV bus's unknowns while buses stay pinned.
TEST(SolveNr, PinnedBusesLeaveTheSolveOfTheOthers) {
  struct Case {
    const char* name;
    std::vector<arma::uword> opened;
    arma::uvec pinned;
  };
  const std::vector<Case> cases = {
      {"load bus 13", {16, 19}, {13}},
      {"PV bus 7", {13}, {7}},
      {"both", {13, 16, 19}, {7, 13}},
  };
  QLimits limits = ieee14Limits();
  limits.qmax_bus[2] = 0.2;  // PYPOWER's case14 has the unit of bus 3 at 23.4 MVAr
  for (const Case& c : cases) {
    const PinnedIeee14 grid = pinnedIeee14(c.opened, c.pinned);
    for (const auto control : {ReactivePowerControlMode::NoControl, ReactivePowerControlMode::Direct}) {
      SCOPED_TRACE(std::string(c.name) + (control == ReactivePowerControlMode::Direct ? ", limits" : ""));
      NewtonWorkspace workspace;
      const NumericPowerFlowResults got = solveOnWorkspace(grid.whole, limits, &grid.pinned, workspace, control);
      const NumericPowerFlowResults expected = solveOnWorkspace(grid.reduced, limits, nullptr, workspace, control);
      ASSERT_TRUE(expected.converged);
      EXPECT_TRUE(got.converged);
      EXPECT_EQ(got.iterations, expected.iterations);
      EXPECT_LE(got.norm_f, 1e-10);
      EXPECT_LT(arma::abs(got.V - expected.V).max(), 1e-12);
      for (const arma::uword b : c.pinned) EXPECT_EQ(got.V[b], grid.whole.V0[b]) << "bus " << b;
      if (control == ReactivePowerControlMode::Direct) {
        // The limit binds: bus 2 ends at 20 MVAr of units (its load is 19 MVAr) off its set point.
        EXPECT_NEAR(got.Scalc[2].imag(), 0.2 - 0.19, 1e-8);
        EXPECT_GT(std::abs(std::abs(got.V[2]) - 1.01), 1e-4);
      }
    }
  }
}

// A workspace keeps the start point's derivatives of every bus: a solve without pins after pinned
// ones on the same pattern and values gives, bit for bit, what it gives on a fresh workspace, and
// so do the pinned solves after it.
TEST(SolveNr, PinnedSolvesDoNotDependOnTheSolvesBefore) {
  const PinnedIeee14 grid = pinnedIeee14({16, 19}, {13});
  const QLimits limits = ieee14Limits();
  const std::vector<const std::vector<char>*> sequence = {&grid.pinned, &grid.pinned, &grid.pinned, nullptr,
                                                          &grid.pinned, nullptr, nullptr, &grid.pinned};
  const auto sameBits = [](const arma::cx_vec& a, const arma::cx_vec& b) {
    return a.n_elem == b.n_elem && std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(arma::cx_double)) == 0;
  };
  NewtonWorkspace kept;
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    NewtonWorkspace fresh;
    const auto control = ReactivePowerControlMode::NoControl;
    const NumericPowerFlowResults in_turn = solveOnWorkspace(grid.whole, limits, sequence[k], kept, control);
    const NumericPowerFlowResults alone = solveOnWorkspace(grid.whole, limits, sequence[k], fresh, control);
    // Unpinned, the cut-off bus has a zero row: the Jacobian is singular.
    EXPECT_EQ(alone.converged, sequence[k] != nullptr) << "solve " << k;
    EXPECT_EQ(in_turn.converged, alone.converged) << "solve " << k;
    EXPECT_TRUE(sameBits(in_turn.V, alone.V)) << "solve " << k;
    EXPECT_EQ(in_turn.iterations, alone.iterations) << "solve " << k;
    EXPECT_EQ(std::memcmp(&in_turn.norm_f, &alone.norm_f, sizeof(double)), 0) << "solve " << k;
  }
}

// Pins the solver cannot honour are refused: a flag list of the wrong size, a pinned bus without
// a diagonal admittance entry, a method that does not pin.
TEST(SolveNr, RefusesPinsItCannotHonour) {
  const PinnedIeee14 grid = pinnedIeee14({16, 19}, {13});
  const QLimits limits = noLimits(14);
  NewtonWorkspace workspace;
  const auto control = ReactivePowerControlMode::NoControl;
  const std::vector<char> short_list(13, 0);
  EXPECT_THROW(solveOnWorkspace(grid.whole, limits, &short_list, workspace, control), std::invalid_argument);

  // Bus 13 without its diagonal entry.
  TestGrid no_diagonal = grid.whole;
  const arma::sp_cx_mat& Y = grid.whole.admittances.Ybus;
  arma::umat locations(2, Y.n_nonzero - 1);
  arma::cx_vec values(Y.n_nonzero - 1);
  arma::uword n = 0;
  for (auto it = Y.begin(); it != Y.end(); ++it) {
    if (it.row() == 13 && it.col() == 13) continue;
    locations(0, n) = it.row();
    locations(1, n) = it.col();
    values[n++] = *it;
  }
  no_diagonal.admittances.Ybus = arma::sp_cx_mat(locations, values, 14, 14, true, false);
  EXPECT_THROW(solveOnWorkspace(no_diagonal, limits, &grid.pinned, workspace, control), std::invalid_argument);

  const TestGrid& g = grid.whole;
  EXPECT_THROW(NRI(testing::newtonIsland(g, limits, &grid.pinned), g.pv, g.pq, testing::newtonSettings(1e-10, 20)),
               std::invalid_argument);
}

}  // namespace tarvik
