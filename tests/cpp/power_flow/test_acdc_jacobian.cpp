/*
 * Compares the analytic AC/DC Jacobian with central differences of the mismatch on a small hybrid
 * grid, for single controls, combinations and voltage-dependent loads. Each comparison classifies
 * the circuit into index sets, builds the admittances and evaluates both matrices at the same
 * voltages and branch parameters. The index sets fix the meaning of every row and column, so the
 * helpers that read and write the unknowns have to keep the order the Jacobian uses. The other
 * tests look at single properties: agreement with the plain AC Jacobian, the droop slope, a branch
 * out of service and the derivatives of one branch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "acdc_fixtures.h"
#include "grid_fixtures.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/acdc_jacobian.h"

namespace tarvik {

namespace {

using testing::hybridGrid;
using testing::hybridGridInjections;

SimulationIndices classify(NumericCircuit& nc, const arma::cx_vec& Sbus) {
  return nc.getSimulationIndices(Sbus, false, false);
}

// A point away from the flat start, so that no derivative vanishes by symmetry.
arma::cx_vec testVoltages(arma::uword n) {
  arma::cx_vec V(n);
  for (arma::uword b = 0; b < n; ++b) {
    // The factor (b * 7) % 5 scatters the magnitudes between 0.96 and 1.028 so that neighbouring
    // bus numbers differ: buses 0 to 4 get 0.96, 0.994, 1.028, 0.977 and 1.011. The angles stay
    // within 0.03 rad.
    V[b] = std::polar(0.96 + 0.017 * static_cast<double>((b * 7) % 5), 0.03 * std::sin(1.0 + static_cast<double>(b)));
  }
  return V;
}

// The unknowns x of the AC/DC formulation written into the voltages and the branch parameters.
void applyUnknowns(const SimulationIndices& s, const arma::vec& x, arma::cx_vec& V, BranchData& br) {
  arma::vec Vm = arma::abs(V);
  arma::vec Va = arma::arg(V);
  arma::uword n = 0;
  // The order of these loops is the column order of the Jacobian: angles, magnitudes, Beq, tap
  // modules, tap angles, and within a parameter the sets as listed. A change here has to be made
  // in readUnknowns too, or the differences land in the wrong columns.
  for (const arma::uword b : s.pvpq) Va[b] = x[n++];
  for (const arma::uword b : s.pq) Vm[b] = x[n++];
  for (const arma::uvec* set : {&s.k_zero_beq, &s.k_vf_beq}) for (const arma::uword k : *set) br.beq[k] = x[n++];
  for (const arma::uvec* set : {&s.k_qf_m, &s.k_qt_m, &s.k_vt_m}) for (const arma::uword k : *set) br.tap_module[k] = x[n++];
  for (const arma::uvec* set : {&s.k_pf_tau, &s.k_pf_dp}) for (const arma::uword k : *set) br.tap_angle[k] = x[n++];
  // Fails when the sets and x disagree in length. A fatal assertion only leaves this function, and
  // it needs the void return type, which is why the results go out through V and br.
  ASSERT_EQ(n, x.n_elem);
  V = arma::cx_vec(Vm % arma::cos(Va), Vm % arma::sin(Va));
}

// The inverse of applyUnknowns. It supplies the base point, so the parameters in br must be the
// ones the analytic Jacobian was built with.
arma::vec readUnknowns(const SimulationIndices& s, const arma::cx_vec& V, const BranchData& br) {
  std::vector<double> x;
  for (const arma::uword b : s.pvpq) x.push_back(std::arg(V[b]));
  for (const arma::uword b : s.pq) x.push_back(std::abs(V[b]));
  for (const arma::uvec* set : {&s.k_zero_beq, &s.k_vf_beq}) for (const arma::uword k : *set) x.push_back(br.beq[k]);
  for (const arma::uvec* set : {&s.k_qf_m, &s.k_qt_m, &s.k_vt_m}) for (const arma::uword k : *set) x.push_back(br.tap_module[k]);
  for (const arma::uvec* set : {&s.k_pf_tau, &s.k_pf_dp}) for (const arma::uword k : *set) x.push_back(br.tap_angle[k]);
  return arma::vec(x);
}

// Central differences of the mismatch, the admittances rebuilt by the circuit at every point, with
// the specified injection Sbus + conj(I0 + Y0 .* Vm) .* Vm (I0 and Y0 empty: none).
arma::mat finiteDifferenceJacobian(const NumericCircuit& nc, const SimulationIndices& s, const arma::cx_vec& V0,
                                   const arma::cx_vec& Sbus, const arma::cx_vec& I0 = {},
                                   const arma::cx_vec& Y0 = {}) {
  const auto specified = [&](const arma::cx_vec& V) -> arma::cx_vec {
    // Only I0 decides whether there are loads; when it is given, Y0 needs the same length.
    if (I0.is_empty()) return Sbus;
    const arma::vec Vm = arma::abs(V);
    return Sbus + arma::conj(I0) % Vm + arma::conj(Y0) % (Vm % Vm);
  };
  const arma::vec x0 = readUnknowns(s, V0, nc.branch_data);
  // The truncation error of central differences falls with h squared, about 1e-12 here, while
  // rounding contributes roughly 1e-16 / 1e-6 = 1e-10. Both stay well below the 1e-6 the tests
  // allow.
  const double h = 1e-6;
  arma::mat J(x0.n_elem, x0.n_elem);
  for (arma::uword i = 0; i < x0.n_elem; ++i) {
    arma::vec f[2];
    for (int side = 0; side < 2; ++side) {
      // Fresh copies for every evaluation, so that one shifted unknown never carries over into the
      // next column.
      NumericCircuit shifted = nc;
      arma::cx_vec V = V0;
      arma::vec x = x0;
      x[i] += side == 0 ? h : -h;
      applyUnknowns(s, x, V, shifted.branch_data);
      // The specified injection is taken at the shifted voltages; at V0 it would be a constant and
      // the load terms would vanish from the difference.
      f[side] = testing::acdcMismatch(shifted, s, V, specified(V));
    }
    J.col(i) = (f[0] - f[1]) / (2.0 * h);
  }
  return J;
}

arma::sp_mat analyticJacobian(const NumericCircuit& nc, const SimulationIndices& s, const arma::cx_vec& V) {
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices adm = nc.getAdmittances(conn);
  return buildAcDcJacobian(s, conn.F, conn.T, adm, nc.branch_data, V, arma::abs(V));
}

struct AcdcControlCase {
  const char* name;
  std::vector<std::pair<arma::uword, BranchControlModes>> modes;
  arma::uword size;  // unknowns: angles at pvpq, magnitudes at pq, controlled parameters
};

// The hybrid grid with the case's control modes, every set point of the branches at one value.
NumericCircuit gridWithControls(const AcdcControlCase& c) {
  NumericCircuit nc = hybridGrid();
  for (const auto& [k, mode] : c.modes) nc.branch_data.control_modes[k] = mode;
  // Set points enter the mismatch as constants and cancel in the differences, so their exact
  // values do not affect the comparison.
  nc.branch_data.Vmfset.fill(1.01);
  nc.branch_data.Vmtset.fill(1.02);
  nc.branch_data.Pfset.fill(0.1);
  return nc;
}

}  // namespace

TEST(AcDcJacobian, EqualsFiniteDifferencesForEveryControl) {
  // hybridGrid's converters are Fixed converters: each adds Beq and the row Qf = 0. A case
  // listing a converter replaces that pair with its mode's unknowns; a bus whose voltage a
  // branch regulates loses its magnitude unknown.
  const std::vector<AcdcControlCase> cases = {
      {"fixed converters only", {}, 12},
      {"phase shifter Pf", {{2, BranchControlModes::BranchPf}}, 13},
      {"phase shifter Pt", {{2, BranchControlModes::BranchPt}}, 13},
      {"tap Qf", {{3, BranchControlModes::BranchQf}}, 13},
      {"tap Qt", {{3, BranchControlModes::BranchQt}}, 13},
      {"tap Vt", {{3, BranchControlModes::BranchVt}}, 12},
      {"Beq Vf", {{3, BranchControlModes::BranchVf}}, 12},
      {"converter Vac", {{5, BranchControlModes::ConverterVac}}, 12},
      {"converter Pdc Qac", {{5, BranchControlModes::ConverterPdcQac}}, 14},
      {"converter Pdc Vac", {{5, BranchControlModes::ConverterPdcVac}}, 13},
      {"converter Vdc Qac", {{5, BranchControlModes::ConverterVdcQac}}, 12},
      {"converter Vdc Vac", {{5, BranchControlModes::ConverterVdcVac}}, 11},
      {"converter droop Qac", {{5, BranchControlModes::ConverterDroopQac}}, 13},
      {"converter droop Vac", {{5, BranchControlModes::ConverterDroopVac}}, 12},
      {"converter droop", {{5, BranchControlModes::ConverterDroop}}, 12},
      {"converter Vdc", {{5, BranchControlModes::ConverterVdc}}, 11},
      {"converter Pdc", {{5, BranchControlModes::ConverterPdc}}, 12},
      {"everything at once",
       {{2, BranchControlModes::BranchPf}, {3, BranchControlModes::BranchQt}, {5, BranchControlModes::ConverterVdcQac}, {7, BranchControlModes::ConverterDroopVac}},
       14},
  };
  // The sizes can be checked by adding changes to the 12 of the plain case. A tap Vt adds a tap
  // module and removes a magnitude: 12 again. Converter Pdc Qac adds a tap module and a tap angle
  // beside Beq: 14. In the last case the four modes change the size by 1, 1, 0 and 0, which gives
  // 14.
  for (const AcdcControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    NumericCircuit nc = gridWithControls(c);
    const arma::cx_vec Sbus = hybridGridInjections();
    const SimulationIndices s = classify(nc, Sbus);
    const arma::cx_vec V = testVoltages(6);
    const arma::sp_mat J = analyticJacobian(nc, s, V);
    ASSERT_EQ(J.n_rows, c.size);
    ASSERT_EQ(J.n_cols, J.n_rows);
    const arma::mat expected = finiteDifferenceJacobian(nc, s, V, Sbus);
    // Compared as dense matrices, so an entry missing from the sparse pattern counts as zero and
    // fails if the difference there is not.
    EXPECT_LT(arma::abs(arma::mat(J) - expected).max(), 1e-6);
  }
}

TEST(AcDcJacobian, WithConstantCurrentAndAdmittanceLoadsEqualsFiniteDifferences) {
  // Loads of constant current and admittance at every bus: their injection follows Vm, at the
  // PQ buses as at a bus whose magnitude a converter regulates (no unknown there) and at the slack.
  const std::vector<AcdcControlCase> cases = {
      {"fixed converters only", {}, 12},
      {"converter Vdc Qac and a tap Vt", {{5, BranchControlModes::ConverterVdcQac}, {3, BranchControlModes::BranchVt}}, 12},
      {"everything at once",
       {{2, BranchControlModes::BranchPf}, {3, BranchControlModes::BranchQt}, {5, BranchControlModes::ConverterVdcQac}, {7, BranchControlModes::ConverterDroopVac}},
       14},
  };
  for (const AcdcControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    NumericCircuit nc = gridWithControls(c);
    const arma::cx_vec Sbus = hybridGridInjections();
    const arma::cx_vec I0{{-0.1, 0.05}, {-0.4, 0.3}, {-0.2, 0.1}, {-0.3, -0.1}, {-0.1, 0.0}, {-0.2, 0.0}};
    const arma::cx_vec Y0{{-0.2, 0.1}, {-0.5, -0.2}, {-0.9, 0.4}, {-0.3, 0.2}, {-0.15, 0.0}, {-0.1, 0.0}};
    const SimulationIndices s = classify(nc, Sbus);
    const arma::cx_vec V = testVoltages(6);
    const arma::vec Vm = arma::abs(V);
    const ConnectivityMatrices conn = nc.getConnectivity();
    const AdmittanceMatrices adm = nc.getAdmittances(conn);
    AcDcJacobian jacobian(s, conn.F, conn.T, adm);
    jacobian.update(adm, nc.branch_data, V, Vm);
    // Has to follow update, which fills in the derivatives for a constant injection. The mismatch
    // is calculated minus specified power, so the derivative conj(I0) + 2 conj(Y0) Vm comes off at
    // the magnitude columns.
    jacobian.subtractVoltageDependentInjections(I0, Y0, Vm);
    const arma::mat J(jacobian.toSparse());
    ASSERT_EQ(J.n_rows, c.size);
    const arma::mat expected = finiteDifferenceJacobian(nc, s, V, Sbus, I0, Y0);
    EXPECT_LT(arma::abs(J - expected).max(), 1e-6);
    // The loads move those entries by far more than the differences' error.
    EXPECT_GT(arma::abs(J - arma::mat(analyticJacobian(nc, s, V))).max(), 0.5);
  }
  NumericCircuit nc = hybridGrid();
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices adm = nc.getAdmittances(conn);
  AcDcJacobian jacobian(classify(nc, hybridGridInjections()), conn.F, conn.T, adm);
  const arma::cx_vec short_column(5, arma::fill::zeros);
  const arma::cx_vec column(6, arma::fill::zeros);
  // Five entries for six buses are refused, even though this Jacobian has had no update yet.
  EXPECT_THROW(jacobian.subtractVoltageDependentInjections(short_column, column, arma::vec(6, arma::fill::ones)),
               std::invalid_argument);
}

TEST(AcDcJacobian, WithoutControlsEqualsTheAcJacobian) {
  // IEEE 14 with taps and a phase shift, at a point away from the flat start.
  const testing::TestGrid grid = testing::ieee14();
  NumericCircuit full = testing::ieee14Circuit();
  const SimulationIndices s = classify(full, grid.Sbus);
  ASSERT_FALSE(s.any_control);
  const arma::cx_vec V = testVoltages(14);
  const ConnectivityMatrices conn = full.getConnectivity();
  const AdmittanceMatrices adm = full.getAdmittances(conn);
  const arma::sp_mat acdc = buildAcDcJacobian(s, conn.F, conn.T, adm, full.branch_data, V, arma::abs(V));
  const arma::sp_mat ac = buildJacobian(adm.Ybus, V, arma::abs(V), s.pq, s.pvpq);
  // Armadillo may hold recent element writes in a cache; sync brings the compressed arrays up to
  // date before they are read directly below.
  acdc.sync();
  ac.sync();
  ASSERT_EQ(acdc.n_rows, ac.n_rows);
  ASSERT_EQ(acdc.n_nonzero, ac.n_nonzero);
  // There is one more column pointer than there are columns, hence the <=. The entries are then
  // compared exactly, without a tolerance: both builders must give the same pattern and the same
  // bits.
  for (arma::uword c = 0; c <= ac.n_cols; ++c) EXPECT_EQ(acdc.col_ptrs[c], ac.col_ptrs[c]);
  for (arma::uword e = 0; e < ac.n_nonzero; ++e) {
    EXPECT_EQ(acdc.row_indices[e], ac.row_indices[e]);
    EXPECT_EQ(acdc.values[e], ac.values[e]);
  }
}

TEST(AcDcJacobian, DroopRowCarriesTheSlopeAtTheFromBusMagnitude) {
  NumericCircuit nc = hybridGrid();
  nc.branch_data.control_modes[5] = BranchControlModes::ConverterDroop;
  const arma::cx_vec Sbus = hybridGridInjections();
  const SimulationIndices s = classify(nc, Sbus);
  const arma::cx_vec V = testVoltages(6);
  const arma::mat J(analyticJacobian(nc, s, V));
  // The droop row is the last row; its columns at the magnitudes of the converter's buses.
  const arma::uword droop_row = J.n_rows - 1;
  // Magnitude columns come after all angle columns, in the order of pq. as_scalar needs exactly
  // one match, so both converter buses must still be PQ buses in this mode.
  const arma::uword from_column = s.pvpq.n_elem + arma::as_scalar(arma::find(s.pq == 4));
  const arma::uword to_column = s.pvpq.n_elem + arma::as_scalar(arma::find(s.pq == 2));
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices adm = nc.getAdmittances(conn);
  const auto [dSf_dVm, dSf_dVa] = calcSfDerivatives(adm.Yf, V, conn.F, conn.T);
  // The droop equation is (Vm[F] - Vmfset) * k_droop + Pfset - Pf, so its derivative is the slope,
  // 2.0 here, minus that of Pf. The to-side magnitude enters through Pf alone.
  EXPECT_NEAR(J(droop_row, from_column), 2.0 - arma::cx_mat(dSf_dVm)(5, 4).real(), 1e-12);
  EXPECT_NEAR(J(droop_row, to_column), -arma::cx_mat(dSf_dVm)(5, 2).real(), 1e-12);
}

TEST(AcDcJacobian, WholeCircuitAtItsStartVoltages) {
  NumericCircuit nc = hybridGrid();
  nc.branch_data.control_modes[5] = BranchControlModes::ConverterVdcQac;
  nc.bus_data.v0 = testVoltages(6);
  const std::size_t log_lines = nc.logger.lines.size();
  const arma::sp_mat J = getAcDcJacobian(nc);
  // Zero injections will do, because a constant injection has no derivative; here they serve only
  // to classify the buses.
  const SimulationIndices s = classify(nc, arma::cx_vec(6, arma::fill::zeros));
  EXPECT_EQ(arma::abs(arma::mat(J) - arma::mat(analyticJacobian(nc, s, nc.bus_data.v0))).max(), 0.0);
  EXPECT_EQ(nc.logger.lines.size(), log_lines);
}

TEST(AcDcJacobian, AnOutOfServiceConverterAddsNothing) {
  NumericCircuit nc = hybridGrid();
  nc.branch_data.control_modes[7] = BranchControlModes::ConverterPdc;
  nc.branch_data.active[7] = 0;
  const arma::cx_vec Sbus = hybridGridInjections();
  // The branch is still classified although it is inactive, so its unknown and its equation keep
  // their places and the matrix keeps its size.
  const SimulationIndices s = classify(nc, Sbus);
  const arma::cx_vec V = testVoltages(6);
  const arma::mat J(analyticJacobian(nc, s, V));
  // Its tap-angle column (the last) and its Pf row (the last) hold no value.
  EXPECT_EQ(arma::abs(J.col(J.n_cols - 1)).max(), 0.0);
  EXPECT_EQ(arma::abs(J.row(J.n_rows - 1)).max(), 0.0);
  EXPECT_LT(arma::abs(J - finiteDifferenceJacobian(nc, s, V, Sbus)).max(), 1e-6);
}

TEST(AcDcJacobian, ParameterDerivativesOfOneBranch) {
  NumericCircuit nc = hybridGrid();
  const arma::cx_vec V = testVoltages(6);
  const BranchData& br = nc.branch_data;
  // Results are indexed by position in the block, not by branch number: entry 0 below belongs to
  // branch 5, whose from bus is 4.
  const arma::uvec block{5};
  const arma::uvec& F = br.getF();
  const arma::uvec& T = br.getT();
  const BranchParameterDerivatives beq = calcBeqDerivatives(br, block, F, T, V);
  // Sf = |Vf|^2 conj(yff) + ...: d/dBeq = -j |Vf|^2 / (k m vtap_f)^2; the to end does not move.
  const double kmv = br.k[5] * br.tap_module[5] * br.vtap_f[5];
  // std::norm is the squared magnitude: 1.011 at bus 4 gives 1.022121.
  EXPECT_NEAR(std::abs(beq.dSf[0] - arma::cx_double(0.0, -std::norm(V[4]) / (kmv * kmv))), 0.0, 1e-14);
  EXPECT_EQ(beq.dSt[0], arma::cx_double(0.0, 0.0));
  EXPECT_EQ(calcTapModuleDerivatives(br, block, F, T, V).dSf.n_elem, 1u);
  EXPECT_THROW(calcTapAngleDerivatives(br, arma::uvec{8}, F, T, V), std::out_of_range);
}

}  // namespace tarvik
