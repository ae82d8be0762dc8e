#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "acdc_fixtures.h"
#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/controlled_branches.h"
#include "power_flow/nr_acdc_solver.h"
#include "power_flow/nr_solver.h"

namespace tarvik {

namespace {

using testing::hybridGrid;
using testing::hybridGridInjections;

struct AcDcSettings {
  double tolerance = 1e-10;
  std::size_t max_iter = 30;
  ReactivePowerControlMode control = ReactivePowerControlMode::NoControl;
  QLimits q_limits;
  arma::cx_vec I0;  // constant-current injections per bus (empty: none)
  arma::cx_vec Y0;  // constant-admittance injections per bus (empty: none)
};

NumericPowerFlowResults runAcDc(NumericCircuit& nc, const arma::cx_vec& Sbus, Logger& log,
                                const AcDcSettings& settings = {}) {
  const SimulationIndices indices = nc.getSimulationIndices(Sbus);
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices adm = nc.getAdmittances(conn);
  const arma::uword nbus = nc.getBusCount();
  const arma::cx_vec zeros(nbus, arma::fill::zeros);
  return solveNrAcDc({.nbus = nbus,
                      .nbr = nc.getBranchCount(),
                      .Ybus = adm.Ybus,
                      .V0 = nc.bus_data.v0,
                      .Sbus = Sbus,
                      .I0 = settings.I0.is_empty() ? zeros : settings.I0,
                      .Y0 = settings.Y0.is_empty() ? zeros : settings.Y0,
                      .q_limits = settings.q_limits},
                     {.admittances = adm, .connectivity = conn, .data = nc.branch_data}, indices, log,
                     testing::newtonSettings(settings.tolerance, settings.max_iter, settings.control),
                     testing::stepSearch(1.0, 0.5, settings.max_iter));
}

// The circuit with the branch settings of a solution, so the circuit's own builder gives the
// admittances the solution stands on.
NumericCircuit settled(const NumericCircuit& nc, const NumericPowerFlowResults& results) {
  NumericCircuit out = nc;
  out.branch_data.tap_module = results.tap_module;
  out.branch_data.tap_angle = results.tap_angle;
  out.branch_data.beq = results.Beq;
  return out;
}

// Bus balances and set points of a solution, checked with admittances built afresh.
double solutionMismatch(const NumericCircuit& nc, const NumericPowerFlowResults& results,
                        const arma::cx_vec& Sbus) {
  NumericCircuit done = settled(nc, results);
  const SimulationIndices indices = done.getSimulationIndices(Sbus);
  return arma::abs(testing::acdcMismatch(done, indices, results.V, Sbus)).max();
}

arma::cx_vec fromPowers(const NumericCircuit& nc, const NumericPowerFlowResults& results) {
  const NumericCircuit done = settled(nc, results);
  const ConnectivityMatrices conn = done.getConnectivity();
  return testing::endPowers(done.getAdmittances(conn).Yf, results.V, conn.F);
}

arma::cx_vec toPowers(const NumericCircuit& nc, const NumericPowerFlowResults& results) {
  const NumericCircuit done = settled(nc, results);
  const ConnectivityMatrices conn = done.getConnectivity();
  return testing::endPowers(done.getAdmittances(conn).Yt, results.V, conn.T);
}

bool logHas(const Logger& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A load at bus 1 fed from the slack over a line and a phase shifter in parallel; the shifter
// holds its active flow at Pfset.
NumericCircuit phaseShifterGrid(double Pfset, double angle_max) {
  NumericCircuit nc = testing::acdcCircuit(
      {BusType::VD, BusType::PQ}, {{0, 1, 0.01, 0.10, 0.02},
                 {0, 1, 0.005, 0.10, 0.0, DeviceType::DeviceTypeTransformer2WPhaseShifter, BranchControlModes::BranchPf}});
  nc.branch_data.Pfset[1] = Pfset;
  nc.branch_data.tap_angle_min[1] = -angle_max;
  nc.branch_data.tap_angle_max[1] = angle_max;
  nc.branch_data.tap_module_min[1] = 0.9;
  nc.branch_data.tap_module_max[1] = 1.1;
  return nc;
}

const arma::cx_vec kPhaseShifterLoad{{0.0, 0.0}, {-1.0, -0.3}};

// The hybrid grid with a phase shifter holding Pf 0.35, a tap holding Qt -0.02, a converter
// holding Vdc 1.01 and Qac, and a droop converter (Vmfset 1.0, Pfset -0.1).
NumericCircuit gridWithEveryControl() {
  NumericCircuit nc = hybridGrid();
  BranchData& br = nc.branch_data;
  br.control_modes[2] = BranchControlModes::BranchPf;
  br.Pfset[2] = 0.35;
  br.control_modes[3] = BranchControlModes::BranchQt;
  br.Qtset[3] = -0.02;
  br.control_modes[5] = BranchControlModes::ConverterVdcQac;
  br.Vmfset[5] = 1.01;
  br.control_modes[7] = BranchControlModes::ConverterDroop;
  br.Vmfset[7] = 1.0;
  br.Pfset[7] = -0.1;
  return nc;
}

}  // namespace

TEST(NrAcDcSolver, PhaseShifterMeetsItsActivePowerSetPoint) {
  NumericCircuit nc = phaseShifterGrid(0.7, 0.5);
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, kPhaseShifterLoad, log);
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.solver, SolverType::NR);
  EXPECT_LE(r.norm_f, 1e-10);
  EXPECT_NEAR(fromPowers(nc, r)[1].real(), 0.7, 1e-6);
  // Without the shift the two paths would share the load about evenly.
  EXPECT_GT(std::abs(r.tap_angle[1]), 0.01);
  EXPECT_EQ(r.tap_angle[0], 0.0);
  EXPECT_LT(solutionMismatch(nc, r, kPhaseShifterLoad), 1e-9);
  EXPECT_TRUE(log.lines.empty());
}

TEST(NrAcDcSolver, ConverterHoldsDcVoltageAndAcReactivePower) {
  NumericCircuit nc = hybridGrid();
  nc.branch_data.control_modes[5] = BranchControlModes::ConverterVdcQac;
  nc.branch_data.Vmfset[5] = 1.02;
  nc.branch_data.Qtset[5] = 0.05;
  const arma::cx_vec Sbus = hybridGridInjections();
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, Sbus, log);
  ASSERT_TRUE(r.converged) << r.norm_f;
  EXPECT_NEAR(std::abs(r.V[4]), 1.02, 1e-12);
  EXPECT_NEAR(toPowers(nc, r)[5].imag(), 0.05, 1e-6);
  // The other converter, Fixed, keeps no reactive power at its DC side.
  EXPECT_NEAR(fromPowers(nc, r)[7].imag(), 0.0, 1e-6);
  EXPECT_NE(r.tap_module[5], nc.branch_data.tap_module[5]);
  EXPECT_NE(r.Beq[5], nc.branch_data.beq[5]);
  EXPECT_LT(solutionMismatch(nc, r, Sbus), 1e-9);
}

TEST(NrAcDcSolver, TapModuleHoldsTheToSideVoltageAtItsSetPoint) {
  struct Case {
    const char* name;
    arma::uword branch;
    BranchControlModes mode;
    arma::uword bus;  // the regulated to-side bus
    BranchControlModes other;  // mode of the other converter
  };
  // The DC voltage is set somewhere in every case: by the converter itself or by the other one.
  const Case cases[] = {{"converter Vac", 5, BranchControlModes::ConverterVac, 2, BranchControlModes::ConverterVdc},
                        {"converter Vdc Vac", 5, BranchControlModes::ConverterVdcVac, 2, BranchControlModes::Fixed},
                        {"converter Pdc Vac", 7, BranchControlModes::ConverterPdcVac, 3, BranchControlModes::ConverterVdc}};
  const arma::cx_vec Sbus = hybridGridInjections();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumericCircuit nc = hybridGrid();
    nc.branch_data.control_modes[c.branch] = c.mode;
    const arma::uword other = c.branch == 5 ? 7 : 5;
    nc.branch_data.control_modes[other] = c.other;
    nc.branch_data.Vmfset[other] = 1.0;
    nc.branch_data.Vmfset[c.branch] = 1.0;
    nc.branch_data.Pfset[c.branch] = -0.1;
    Logger log;
    const NumericPowerFlowResults free_bus = runAcDc(nc, Sbus, log);
    nc.branch_data.Vmtset[c.branch] = 1.02;
    const NumericPowerFlowResults r = runAcDc(nc, Sbus, log);
    ASSERT_TRUE(r.converged) << r.norm_f;
    EXPECT_NEAR(std::abs(r.V[c.bus]), 1.02, 1e-6);
    // Without a set point the bus keeps its start magnitude, well away from 1.02.
    ASSERT_TRUE(free_bus.converged) << free_bus.norm_f;
    EXPECT_GT(std::abs(std::abs(free_bus.V[c.bus]) - 1.02), 1e-3);
    EXPECT_NE(r.tap_module[c.branch], free_bus.tap_module[c.branch]);
    EXPECT_LT(solutionMismatch(nc, r, Sbus), 1e-9);
  }
}

TEST(NrAcDcSolver, EveryControlMetTogether) {
  NumericCircuit nc = gridWithEveryControl();
  const BranchData& br = nc.branch_data;
  const arma::cx_vec Sbus = hybridGridInjections();
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, Sbus, log);
  ASSERT_TRUE(r.converged) << r.norm_f;
  const arma::cx_vec Sf = fromPowers(nc, r);
  EXPECT_NEAR(Sf[2].real(), 0.35, 1e-6);
  EXPECT_NEAR(toPowers(nc, r)[3].imag(), -0.02, 1e-6);
  EXPECT_NEAR(std::abs(r.V[4]), 1.01, 1e-12);
  // Droop: (Vm[F] - Vmfset) Kdp + Pfset - Pf = 0.
  EXPECT_NEAR((std::abs(r.V[5]) - 1.0) * br.k_droop[7] + (-0.1) - Sf[7].real(), 0.0, 1e-6);
  EXPECT_LT(solutionMismatch(nc, r, Sbus), 1e-9);
}

TEST(NrAcDcSolver, LoadsOfConstantCurrentAndAdmittanceKeepTheConvergenceQuadratic) {
  // Every control of EveryControlMetTogether, and at each load bus as much load again as constant
  // current and as constant admittance: with their voltage dependence in the Jacobian, Newton
  // reaches 1e-13 in a few steps (left out, it converges linearly).
  NumericCircuit nc = gridWithEveryControl();
  const BranchData& br = nc.branch_data;
  const arma::cx_vec Sbus = hybridGridInjections();
  const arma::cx_vec I0 = arma::conj(Sbus);
  const arma::cx_vec Y0 = arma::conj(Sbus);
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, Sbus, log, {.tolerance = 1e-13, .I0 = I0, .Y0 = Y0});
  ASSERT_TRUE(r.converged) << r.norm_f;
  EXPECT_LE(r.iterations, 6u);
  const arma::vec Vm = arma::abs(r.V);
  const arma::cx_vec specified = Sbus + arma::conj(I0) % Vm + arma::conj(Y0) % (Vm % Vm);
  EXPECT_LT(solutionMismatch(nc, r, specified), 1e-12);
  // The loads matter: with constant power alone the voltages differ.
  const NumericPowerFlowResults constant_power = runAcDc(nc, Sbus, log);
  ASSERT_TRUE(constant_power.converged);
  EXPECT_GT(arma::abs(r.V - constant_power.V).max(), 1e-3);
}

TEST(NrAcDcSolver, BindingLimitIsHeldLoggedAndNotReportedConverged) {
  NumericCircuit nc = phaseShifterGrid(0.9, 0.01);
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, kPhaseShifterLoad, log);
  EXPECT_FALSE(r.converged);
  EXPECT_GT(r.norm_f, 1e-3);
  EXPECT_DOUBLE_EQ(std::abs(r.tap_angle[1]), 0.01);
  EXPECT_TRUE(logHas(log, "branch 1: tap angle held at its")) << (log.lines.empty() ? "" : log.lines[0]);
}

TEST(NrAcDcSolver, UnsetLimitsDoNotHoldTheParameter) {
  // Limits that are not a proper interval (the numeric circuit's defaults are equal) bound nothing.
  NumericCircuit nc = phaseShifterGrid(0.7, 0.5);
  nc.branch_data.tap_angle_min[1] = 0.0;
  nc.branch_data.tap_angle_max[1] = 0.0;
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, kPhaseShifterLoad, log);
  ASSERT_TRUE(r.converged);
  EXPECT_NEAR(fromPowers(nc, r)[1].real(), 0.7, 1e-6);
}

TEST(NrAcDcSolver, StartAtTheSolutionTakesNoIteration) {
  NumericCircuit nc = phaseShifterGrid(0.7, 0.5);
  Logger log;
  const NumericPowerFlowResults first = runAcDc(nc, kPhaseShifterLoad, log);
  ASSERT_TRUE(first.converged);
  NumericCircuit again = settled(nc, first);
  again.bus_data.v0 = first.V;
  const NumericPowerFlowResults second = runAcDc(again, kPhaseShifterLoad, log, {1e-8});
  EXPECT_TRUE(second.converged);
  EXPECT_EQ(second.iterations, 0u);
  EXPECT_DOUBLE_EQ(second.tap_angle[1], first.tap_angle[1]);
}

TEST(NrAcDcSolver, WithoutControlsAgreesWithNewtonRaphson) {
  const testing::TestGrid grid = testing::ieee14();
  NumericCircuit nc = testing::ieee14Circuit();
  Logger log;
  const NumericPowerFlowResults acdc = runAcDc(nc, grid.Sbus, log);
  NewtonWorkspace workspace;
  const NumericPowerFlowResults nr = solveNr(testing::newtonIsland(grid, QLimits{}), grid.pv, grid.pq,
                                             testing::newtonSettings(1e-10, 30), testing::stepSearch(1.0, 0.5, 30),
                                             workspace);
  ASSERT_TRUE(acdc.converged);
  ASSERT_TRUE(nr.converged);
  EXPECT_LT(arma::abs(acdc.V - nr.V).max(), 1e-9);
  EXPECT_EQ(acdc.iterations, nr.iterations);
}

TEST(NrAcDcSolver, ReactiveLimitsSwitchGeneratorsButNotRegulatedBuses) {
  NumericCircuit nc = hybridGrid();
  nc.bus_data.types[1] = BusType::PV;
  nc.bus_data.v0[1] = 1.04;
  nc.branch_data.control_modes[5] = BranchControlModes::ConverterVdcVac;
  nc.branch_data.Vmfset[5] = 1.02;
  nc.bus_data.v0[2] = 0.99;
  const arma::cx_vec Sbus = hybridGridInjections();
  AcDcSettings settings;
  settings.control = ReactivePowerControlMode::Direct;
  settings.q_limits = QLimits{arma::vec(6, arma::fill::value(0.05)), arma::vec(6, arma::fill::value(-0.05))};
  // The converter's AC bus balances its reactive power through the converter (no generator
  // output there): limits that exclude zero would switch it, were it treated as a generator bus.
  settings.q_limits.qmin_bus[2] = 0.01;
  settings.q_limits.qmax_bus[2] = 0.02;
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, Sbus, log, settings);
  ASSERT_TRUE(r.converged) << r.norm_f;
  // Holding 1.04 at bus 1 takes more than 0.05 p.u.: its generator sits at the limit instead.
  EXPECT_LT(std::abs(r.V[1]), 1.04 - 1e-4);
  // The converter's buses keep their magnitudes whatever their reactive power.
  EXPECT_NEAR(std::abs(r.V[2]), 0.99, 1e-12);
  EXPECT_NEAR(std::abs(r.V[4]), 1.02, 1e-12);
}

TEST(NrAcDcSolver, IslandWithoutUnknownsIsOnBlackout) {
  NumericCircuit nc = testing::acdcCircuit({BusType::VD, BusType::VD}, {{0, 1, 0.01, 0.1}});
  nc.branch_data.control_modes[0] = BranchControlModes::BranchPf;
  const arma::cx_vec Sbus{{0.1, 0.0}, {-0.1, 0.0}};
  Logger log;
  const NumericPowerFlowResults r = runAcDc(nc, Sbus, log);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.norm_f, 0.0);
  EXPECT_EQ(r.iterations, 0u);
  EXPECT_TRUE(arma::all(r.Scalc == Sbus));
  EXPECT_TRUE(logHas(log, "Island on blackout :("));
}

TEST(NrAcDcSolver, RefusesInconsistentInputs) {
  NumericCircuit nc = phaseShifterGrid(0.7, 0.5);
  const SimulationIndices indices = nc.getSimulationIndices(kPhaseShifterLoad);
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices adm = nc.getAdmittances(conn);
  const arma::cx_vec zeros(2, arma::fill::zeros);
  Logger log;
  const auto run = [&](std::size_t nbr, const SimulationIndices& s) {
    const QLimits none;
    return solveNrAcDc({.nbus = 2,
                        .nbr = nbr,
                        .Ybus = adm.Ybus,
                        .V0 = nc.bus_data.v0,
                        .Sbus = kPhaseShifterLoad,
                        .I0 = zeros,
                        .Y0 = zeros,
                        .q_limits = none},
                       {.admittances = adm, .connectivity = conn, .data = nc.branch_data}, s, log,
                       testing::newtonSettings(1e-8, 10), testing::stepSearch(1.0, 0.5, 10));
  };
  EXPECT_THROW(run(3, indices), std::invalid_argument);
  SimulationIndices bad = indices;
  bad.k_pf_tau = arma::uvec{5};
  EXPECT_THROW(run(2, bad), std::out_of_range);
}

TEST(ControlledBranchAdmittances, FollowTheParametersAndMatchTheBuilder) {
  NumericCircuit nc = hybridGrid();
  BranchData& br = nc.branch_data;
  br.control_modes[2] = BranchControlModes::BranchPf;
  br.control_modes[3] = BranchControlModes::BranchQt;
  const SimulationIndices indices = nc.getSimulationIndices(hybridGridInjections());
  const ConnectivityMatrices conn = nc.getConnectivity();
  AdmittanceMatrices adm = nc.getAdmittances(conn);
  arma::vec tap_module = br.tap_module;
  arma::vec tap_angle = br.tap_angle;
  arma::vec beq = br.beq;
  tap_angle[2] = -0.07;
  tap_module[3] = 1.06;
  beq[5] = 0.3;
  beq[7] = -0.2;
  tap_module[1] = 5.0;  // not controlled: stays as built
  applyBranchSettings(adm, br, conn.F, conn.T, indices, tap_module, tap_angle, beq);
  br.tap_angle[2] = -0.07;
  br.tap_module[3] = 1.06;
  br.beq[5] = 0.3;
  br.beq[7] = -0.2;
  const AdmittanceMatrices expected = nc.getAdmittances(conn);
  EXPECT_LT(arma::abs(arma::cx_mat(adm.Ybus) - arma::cx_mat(expected.Ybus)).max(), 1e-12);
  EXPECT_LT(arma::abs(arma::cx_mat(adm.Yf) - arma::cx_mat(expected.Yf)).max(), 1e-12);
  EXPECT_LT(arma::abs(arma::cx_mat(adm.Yt) - arma::cx_mat(expected.Yt)).max(), 1e-12);
  EXPECT_THROW(applyBranchSettings(adm, br, conn.F, conn.T, indices, tap_module.head(3), tap_angle, beq),
               std::invalid_argument);
}

}  // namespace tarvik
