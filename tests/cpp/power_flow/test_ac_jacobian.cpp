/*
 * Checks the power flow Jacobian and the branch flow derivatives, mostly against central
 * differences of the mismatch and flow equations on the 14-bus grid. nonFlatPoint supplies a
 * repeatable operating point, polarVoltages makes it complex, and finiteDifferenceJacobian
 * perturbs one unknown at a time to give a dense reference in the same row and column order. The
 * one-shot buildJacobian and the reusable AcJacobian are both covered. AcJacobian takes its
 * pattern at construction, update then fills the values, and the voltage-dependent loads are
 * subtracted after that. Further tests use closed formulas on two buses and a matrix of stored
 * zeros.
 */
#include <gtest/gtest.h>

#include "grid_fixtures.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

using testing::ieee14;
using testing::TestGrid;

arma::cx_vec polarVoltages(const arma::vec& Vm, const arma::vec& Va) {
  return arma::cx_vec(Vm % arma::cos(Va), Vm % arma::sin(Va));
}

// A point away from the flat start: the published solution with some noise.
void nonFlatPoint(const TestGrid& grid, arma::vec& Vm, arma::vec& Va) {
  // The fixed seed resets Armadillo's global generator, so each call yields the same point and a
  // failure can be repeated.
  arma::arma_rng::set_seed(7);
  const auto& solution = testing::ieee14Solution();
  Vm.set_size(grid.nbus());
  Va.set_size(grid.nbus());
  for (arma::uword b = 0; b < grid.nbus(); ++b) {
    // randu lies between 0 and 1, so the magnitude moves by at most 1.5 percent and the angle by
    // at most 0.025 rad.
    Vm[b] = solution[b].first * (1.0 + 0.03 * (arma::randu() - 0.5));
    Va[b] = solution[b].second * M_PI / 180.0 + 0.05 * (arma::randu() - 0.5);
  }
}

// Central differences of calcFx over x = [Va(pvpq); Vm(pq)], with the specified injection
// Sbus + conj(I0 + Y0 .* Vm) .* Vm (I0 and Y0 empty: none).
arma::mat finiteDifferenceJacobian(const TestGrid& grid, const arma::vec& Vm, const arma::vec& Va,
                                   const arma::uvec& pq, const arma::uvec& pvpq,
                                   const arma::cx_vec& I0 = {}, const arma::cx_vec& Y0 = {}) {
  // Emptiness is tested on I0 alone, so a caller that passes I0 must pass a full-length Y0 too.
  // The explicit return type is needed because the second return is an Armadillo expression, not a
  // vector.
  const auto specified = [&](const arma::vec& vm) -> arma::cx_vec {
    if (I0.is_empty()) return grid.Sbus;
    return grid.Sbus + arma::conj(I0) % vm + arma::conj(Y0) % (vm % vm);
  };
  const arma::uword npvpq = pvpq.n_elem;
  const arma::uword size = npvpq + pq.n_elem;
  // A compromise: a smaller step would amplify rounding in the difference, a larger one would add
  // truncation error, which grows with h squared.
  const double h = 1e-6;
  arma::mat J(size, size);
  // Angle columns come first, then magnitudes. The 14-bus grid has 13 + 9 = 22 columns, and column
  // 13 shifts Vm[pq[0]], the magnitude at bus 3.
  for (arma::uword col = 0; col < size; ++col) {
    // Fresh copies for each column keep the previous column's shift from leaking into this one.
    arma::vec Vm_plus = Vm, Vm_minus = Vm, Va_plus = Va, Va_minus = Va;
    if (col < npvpq) {
      Va_plus[pvpq[col]] += h;
      Va_minus[pvpq[col]] -= h;
    } else {
      Vm_plus[pq[col - npvpq]] += h;
      Vm_minus[pq[col - npvpq]] -= h;
    }
    // The specified injection is evaluated at the shifted magnitudes as well, so voltage-dependent
    // loads add their own derivative; a constant Sbus cancels in the difference.
    const arma::vec f_plus = calcFx(calcPower(grid.admittances.Ybus, polarVoltages(Vm_plus, Va_plus)),
                                    specified(Vm_plus), pvpq, pq);
    const arma::vec f_minus = calcFx(calcPower(grid.admittances.Ybus, polarVoltages(Vm_minus, Va_minus)),
                                     specified(Vm_minus), pvpq, pq);
    J.col(col) = (f_plus - f_minus) / (2.0 * h);
  }
  return J;
}

}  // namespace

TEST(AcJacobian, EqualsCentralDifferencesOfTheMismatch) {
  const TestGrid grid = ieee14();
  arma::vec Vm, Va;
  nonFlatPoint(grid, Vm, Va);
  const arma::cx_vec V = polarVoltages(Vm, Va);
  // PV buses come before PQ buses, not in ascending order. The same vector goes to both calls,
  // which is what lines up their rows and columns.
  const arma::uvec pvpq = arma::join_cols(grid.pv, grid.pq);

  const arma::sp_mat J = buildJacobian(grid.admittances.Ybus, V, Vm, grid.pq, pvpq);
  const arma::mat expected = finiteDifferenceJacobian(grid, Vm, Va, grid.pq, pvpq);
  ASSERT_EQ(J.n_rows, expected.n_rows);
  ASSERT_EQ(J.n_cols, expected.n_cols);
  // The error is measured against the largest entry, so small entries are not held to a relative
  // accuracy of their own.
  const double relative = arma::abs(arma::mat(J) - expected).max() / arma::abs(expected).max();
  EXPECT_LT(relative, 1e-6);
}

TEST(AcJacobian, WithConstantCurrentAndAdmittanceLoadsEqualsCentralDifferences) {
  // Loads of constant current and constant admittance at PQ buses (and one at a PV bus, whose
  // magnitude is no unknown): their injection follows Vm, and so must the magnitude columns.
  const TestGrid grid = ieee14();
  arma::vec Vm, Va;
  nonFlatPoint(grid, Vm, Va);
  const arma::cx_vec V = polarVoltages(Vm, Va);
  const arma::uvec pvpq = arma::join_cols(grid.pv, grid.pq);
  arma::cx_vec I0(grid.nbus(), arma::fill::zeros), Y0(grid.nbus(), arma::fill::zeros);
  I0[grid.pq[0]] = arma::cx_double(-0.4, 0.3);
  Y0[grid.pq[0]] = arma::cx_double(-0.5, -0.2);
  // This is bus 8. With Vm near 1.056 the injection's slope is 2 * conj(Y0) * Vm, about -1.90 -
  // j0.84, which is well above the 0.5 demanded below.
  Y0[grid.pq[3]] = arma::cx_double(-0.9, 0.4);
  // The current at PV bus 1 varies with Vm, but that magnitude has no column, so the expected
  // Jacobian must not change because of it.
  I0[grid.pv[0]] = arma::cx_double(-0.3, 0.1);

  AcJacobian jacobian(grid.admittances.Ybus, grid.pq, pvpq);
  // update has to come first, since the subtraction works on the values it has filled in.
  jacobian.update(grid.admittances.Ybus, V, Vm);
  jacobian.subtractVoltageDependentInjections(I0, Y0, Vm);
  const arma::mat expected = finiteDifferenceJacobian(grid, Vm, Va, grid.pq, pvpq, I0, Y0);
  const arma::mat J(jacobian.toSparse());
  EXPECT_LT(arma::abs(J - expected).max() / arma::abs(expected).max(), 1e-6);
  // The loads move those entries by far more than the differences' error.
  EXPECT_GT(arma::abs(J - arma::mat(buildJacobian(grid.admittances.Ybus, V, Vm, grid.pq, pvpq))).max(), 0.5);

  // One element too few must be rejected with an exception.
  arma::cx_vec short_column(grid.nbus() - 1, arma::fill::zeros);
  EXPECT_THROW(jacobian.subtractVoltageDependentInjections(short_column, Y0, Vm), std::invalid_argument);
}

TEST(AcJacobian, FixedPatternRefillsTheSameMatrixAndKeepsRowsSorted) {
  const TestGrid grid = ieee14();
  arma::vec Vm, Va;
  nonFlatPoint(grid, Vm, Va);
  const arma::uvec pvpq = arma::join_cols(grid.pv, grid.pq);
  AcJacobian jacobian(grid.admittances.Ybus, grid.pq, pvpq);
  // First at the flat start, then refilled at another point: the values follow the voltages.
  const arma::vec flat_vm(grid.nbus(), arma::fill::ones);
  // Values left over from this first fill would show up in the comparison after the second one.
  jacobian.update(grid.admittances.Ybus, arma::cx_vec(flat_vm, arma::vec(grid.nbus(), arma::fill::zeros)),
                  flat_vm);
  const arma::cx_vec V = polarVoltages(Vm, Va);
  jacobian.update(grid.admittances.Ybus, V, Vm);
  const arma::sp_mat direct = buildJacobian(grid.admittances.Ybus, V, Vm, grid.pq, pvpq);
  // The tolerance is exactly zero: a refilled matrix must equal a newly built one bit for bit, so
  // both ways have to do the same arithmetic.
  EXPECT_EQ(arma::abs(arma::mat(jacobian.toSparse()) - arma::mat(direct)).max(), 0.0);

  for (arma::uword c = 0; c < jacobian.size(); ++c) {
    // Starting one past the column's first entry gives each entry a predecessor in the same
    // column. The strict comparison also rules out duplicate rows, and columns with fewer than two
    // entries are skipped.
    for (arma::uword k = jacobian.colPtrs()[c] + 1; k < jacobian.colPtrs()[c + 1]; ++k) {
      EXPECT_LT(jacobian.rowIndices()[k - 1], jacobian.rowIndices()[k]);
    }
  }
}

TEST(AcJacobian, ShapesOfTheBlocks) {
  // Two buses: slack 0 and PQ 1. Rows: P1, Q1; columns: Va1, Vm1.
  const arma::cx_double y(1.0, -10.0);
  const arma::sp_cx_mat Ybus(arma::cx_mat{{y, -y}, {-y, y}});
  const arma::cx_vec V = {arma::cx_double(1.0, 0.0), std::polar(0.95, -0.05)};
  const arma::vec Vm = arma::abs(V);
  const arma::sp_mat J = buildJacobian(Ybus, V, Vm, {1}, {1});
  ASSERT_EQ(J.n_rows, 2u);
  ASSERT_EQ(J.n_cols, 2u);
  // dP1/dVa1 = -Q1 - B11 Vm1^2 and dQ1/dVm1 = Q1 / Vm1 - B11 Vm1 (polar textbook forms).
  const arma::cx_double S1 = calcPower(Ybus, V)[1];
  // y.imag() is B11 = -10. With Vm1 = 0.95 and an angle of -0.05 rad, Q1 is about -0.416, so
  // dP1/dVa1 = 0.416 + 10 * 0.9025, about 9.441, and dQ1/dVm1 = -0.438 + 9.5, about 9.062.
  EXPECT_NEAR(J(0, 0), -S1.imag() - y.imag() * Vm[1] * Vm[1], 1e-12);
  EXPECT_NEAR(J(1, 1), S1.imag() / Vm[1] - y.imag() * Vm[1], 1e-12);

  // No PQ bus: only the angle block.
  const arma::sp_mat J11 = buildJacobian(Ybus, V, Vm, arma::uvec(), {1});
  EXPECT_EQ(J11.n_rows, 1u);
  EXPECT_EQ(J11.n_cols, 1u);
}

TEST(AcJacobian, StoredZerosOfYbusStayInThePattern) {
  // An entry stored with value zero (an open branch) keeps its place in the Jacobian.
  const TestGrid grid = ieee14();
  const arma::sp_cx_mat& Ybus = grid.admittances.Ybus;
  const arma::vec Vm(grid.nbus(), arma::fill::ones);
  const arma::cx_vec V(Vm, arma::vec(grid.nbus(), arma::fill::zeros));
  const arma::uvec pvpq = arma::join_cols(grid.pv, grid.pq);
  // This one is never updated; it serves for the entry count that its constructor derives from the
  // pattern of Ybus.
  AcJacobian reference(Ybus, grid.pq, pvpq);

  // A copy of the stored values, so zeroing it leaves the grid's own matrix alone.
  arma::cx_vec zeroed(Ybus.values, Ybus.n_nonzero);
  zeroed.zeros();
  arma::umat locations(2, Ybus.n_nonzero);
  arma::uword e = 0;
  for (auto it = Ybus.begin(); it != Ybus.end(); ++it, ++e) {
    locations(0, e) = it.row();
    locations(1, e) = it.col();
  }
  // The final false turns off the check for zeros; with the default, Armadillo would drop these
  // entries and leave an empty pattern.
  const arma::sp_cx_mat zero_ybus(locations, zeroed, grid.nbus(), grid.nbus(), true, false);
  // Confirms that the zeros really are stored, without which the count below would prove nothing.
  ASSERT_EQ(zero_ybus.n_nonzero, Ybus.n_nonzero);
  const arma::sp_mat J = buildJacobian(zero_ybus, V, Vm, grid.pq, pvpq);
  EXPECT_EQ(J.n_nonzero, reference.nonZeros());
  EXPECT_EQ(arma::abs(arma::vec(J.values, J.n_nonzero)).max(), 0.0);
}

TEST(AcJacobian, BranchPowerDerivativesMatchCentralDifferences) {
  const TestGrid grid = ieee14();
  arma::vec Vm, Va;
  nonFlatPoint(grid, Vm, Va);
  const arma::cx_vec V = polarVoltages(Vm, Va);
  const double h = 1e-6;
  for (const bool from_end : {true, false}) {
    const arma::sp_cx_mat& Y = from_end ? grid.admittances.Yf : grid.admittances.Yt;
    const arma::uvec& ends = from_end ? grid.F : grid.T;
    // The magnitude derivatives come first in the pair. Both matrices have a column for each bus,
    // the slack included, unlike the Jacobian.
    const auto [dVm, dVa] = from_end ? calcSfDerivatives(Y, V, grid.F, grid.T)
                                     : calcStDerivatives(Y, V, grid.F, grid.T);
    // Recomputes the power entering each branch at the chosen end, V * conj(Y * V), for any
    // magnitudes and angles.
    auto flows = [&](const arma::vec& m, const arma::vec& a) {
      const arma::cx_vec Vx = polarVoltages(m, a);
      return arma::cx_vec(Vx.elem(ends) % arma::conj(Y * Vx));
    };
    double worst = 0.0;
    for (arma::uword b = 0; b < grid.nbus(); ++b) {
      // One bus is shifted in magnitude and in angle, but each difference below uses one kind of
      // shift with the other quantity at its base value.
      arma::vec mp = Vm, mm = Vm, ap = Va, am = Va;
      mp[b] += h;
      mm[b] -= h;
      ap[b] += h;
      am[b] -= h;
      const arma::cx_vec fd_vm = (flows(mp, Va) - flows(mm, Va)) / (2.0 * h);
      const arma::cx_vec fd_va = (flows(Vm, ap) - flows(Vm, am)) / (2.0 * h);
      worst = std::max(worst, arma::abs(fd_vm - arma::cx_vec(arma::cx_mat(dVm).col(b))).max());
      worst = std::max(worst, arma::abs(fd_va - arma::cx_vec(arma::cx_mat(dVa).col(b))).max());
    }
    // An absolute bound in per unit over both kinds of derivative; the message tells which end
    // failed.
    EXPECT_LT(worst, 1e-6) << (from_end ? "from end" : "to end");
  }
}

}  // namespace tarvik
