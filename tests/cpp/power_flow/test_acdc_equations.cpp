/*
 * Checks the mismatch vector and the step unpacking of the AC/DC power flow on index sets written
 * by hand, with no circuit behind them. Both tests start from everySet and compare with values
 * worked out on paper. The first pins the order and the signs of the equations, the second the
 * order of the unknowns; a Newton step is only meaningful while the Jacobian's rows and columns
 * follow these same two orders.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "numeric/branch_data.h"
#include "numeric/simulation_indices.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

// Four buses, seven branches, every control set with one member.
SimulationIndices everySet() {
  SimulationIndices s(0);
  s.pv = {1};
  s.pq = {2};
  s.pvpq = {1, 2};
  // k_vf_beq and k_vt_m bring unknowns but no branch rows: the equations that pair with them are
  // the reactive balances at the buses in i_vf_beq and i_vt_m. That keeps the system square: 2 + 1
  // + 2 + 3 + 2 = 10 unknowns against 2 + 1 + 1 + 1 + 2 + 1 + 1 + 1 = 10 rows.
  s.i_vf_beq = {3};
  s.i_vt_m = {1};
  s.k_qf_m = {0};
  s.k_zero_beq = {1};
  s.k_qt_m = {2};
  s.k_pf_tau = {3};
  s.k_pf_dp = {4};
  s.k_vf_beq = {5};
  s.k_vt_m = {6};
  return s;
}

}  // namespace

TEST(AcDcEquations, MismatchBlocksInOrder) {
  const SimulationIndices s = everySet();
  const arma::vec Vm{1.0, 1.01, 1.02, 1.03};
  const arma::cx_vec Sbus{{0, 0}, {0.5, 0.1}, {-0.4, -0.2}, {0.0, 0.0}};
  const arma::cx_vec Scalc{{0, 0}, {0.6, 0.3}, {-0.1, -0.5}, {0.0, 0.7}};
  arma::cx_vec Sf(7), St(7);
  for (arma::uword k = 0; k < 7; ++k) {
    // The values differ from branch to branch, so a row that reads the wrong branch fails. The
    // added 0.001 keeps Qf of branch 0 away from zero.
    Sf[k] = arma::cx_double(0.1 * k, 0.01 * k + 0.001);
    St[k] = arma::cx_double(-0.1 * k, 0.02 * k);
  }
  BranchData branches(7, 4);
  branches.Pfset.fill(0.05);
  branches.Qfset.fill(0.002);
  branches.Qtset.fill(0.03);
  branches.Vmfset.fill(1.0);
  branches.k_droop.fill(3.0);
  const arma::uvec F{0, 1, 2, 3, 2, 3, 0};
  const arma::vec f = calcFxAcDc(Vm, Sbus, Scalc, Sf, St, branches, F, s);
  const arma::vec expected{
      0.1,                                      // P at bus 1
      0.3,                                      // P at bus 2
      -0.3,                                     // Q at bus 2
      0.7,                                      // Q at bus 3 (i_vf_beq)
      0.2,                                      // Q at bus 1 (i_vt_m)
      0.001 - 0.002,                            // Qf - Qfset, branch 0
      0.011,                                    // Qf, branch 1
      0.04 - 0.03,                              // Qt - Qtset, branch 2
      0.3 - 0.05,                               // Pf - Pfset, branch 3
      (1.02 - 1.0) * 3.0 + 0.05 - 0.4,          // droop, branch 4 from bus 2
  };
  ASSERT_EQ(f.n_elem, expected.n_elem);
  for (arma::uword n = 0; n < f.n_elem; ++n) EXPECT_NEAR(f[n], expected[n], 1e-14) << "row " << n;
}

TEST(AcDcEquations, StepUnpackedInTheOrderOfTheUnknowns) {
  const SimulationIndices s = everySet();
  // Va at 1, 2; Vm at 2; Beq at 1, 5; m at 0, 2, 6; tau at 3, 4.
  const arma::vec dx{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The -1 marks entries without an unknown: unpacking has to leave them as they are, not reset
  // them to zero.
  arma::vec dVa(4, arma::fill::value(-1.0)), dVm(4, arma::fill::value(-1.0));
  arma::vec dBeq(7, arma::fill::value(-1.0)), dtau(7, arma::fill::value(-1.0)), dm(7, arma::fill::value(-1.0));
  unpackAcDcStep(dx, s, dVa, dVm, dBeq, dtau, dm);
  EXPECT_TRUE(arma::approx_equal(dVa, arma::vec{-1, 1, 2, -1}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(dVm, arma::vec{-1, -1, 3, -1}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(dBeq, arma::vec{-1, 4, -1, -1, -1, 5, -1}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(dm, arma::vec{6, -1, 7, -1, -1, -1, 8}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(dtau, arma::vec{-1, -1, -1, 9, 10, -1, -1}, "absdiff", 0.0));
  EXPECT_THROW(unpackAcDcStep(dx.head(9), s, dVa, dVm, dBeq, dtau, dm), std::invalid_argument);
}

}  // namespace tarvik
