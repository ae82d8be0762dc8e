/*
 * Checks the arithmetic inside a power flow iteration against small cases worked by hand.
 * Calculated and specified powers are stacked into a mismatch vector, that vector is reduced to
 * one error figure, and a solved step in the same stacking is spread back over the buses. Index
 * lists set where each value goes, so several cases pass them unsorted. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <stdexcept>

#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

// The first row sums to zero and the second to 0.5i, so bus 1 alone has a shunt. Equal voltages at
// both buses therefore still draw a current at bus 1.
arma::sp_cx_mat twoBusY() {
  arma::cx_mat dense = {{arma::cx_double(1, -10), arma::cx_double(-1, 10)},
                        {arma::cx_double(-1, 10), arma::cx_double(1, -9.5)}};
  return arma::sp_cx_mat(dense);
}

}  // namespace

// The reference multiplies with a dense copy of Y, so it does not depend on the sparse product
// under test. Rounding may differ between the two, hence the 1e-14, while zero voltages must give
// exact zeros.
TEST(PowerFlowEquations, CalcPowerIsVTimesConjugateCurrent) {
  const arma::sp_cx_mat Y = twoBusY();
  const arma::cx_vec V = {arma::cx_double(1.0, 0.0), std::polar(0.97, -0.1)};
  const arma::cx_vec expected = V % arma::conj(arma::cx_mat(Y) * V);
  EXPECT_LT(arma::abs(calcPower(Y, V) - expected).max(), 1e-14);
  EXPECT_TRUE(arma::all(calcPower(Y, arma::cx_vec(2, arma::fill::zeros)) == arma::cx_double(0.0)));
}

// Constant power stays as it is, constant current scales with Vm and constant admittance with Vm
// squared, the last two conjugated. At Vm 0.9 the admittance 0.2+0.3i gives (0.2-0.3i) * 0.81.
// With no current or admittance part S0 must come back exactly.
TEST(PowerFlowEquations, ZipModel) {
  const arma::cx_vec S0 = {arma::cx_double(0.5, 0.1), arma::cx_double(-1.0, -0.2)};
  const arma::cx_vec zero(2, arma::fill::zeros);
  const arma::vec Vm = {0.9, 1.1};
  EXPECT_TRUE(arma::all(calcZipModel(S0, zero, zero, Vm) == S0));

  const arma::cx_vec Y0 = {arma::cx_double(0.2, 0.3), arma::cx_double(0.0, -0.5)};
  const arma::cx_vec only_y = calcZipModel(zero, zero, Y0, Vm);
  EXPECT_LT(std::abs(only_y[0] - arma::cx_double(0.2, -0.3) * 0.81), 1e-15);
  EXPECT_LT(std::abs(only_y[1] - arma::cx_double(0.0, 0.5) * 1.21), 1e-15);

  const arma::cx_vec I0 = {arma::cx_double(0.1, -0.4), arma::cx_double(0.3, 0.0)};
  const arma::cx_vec all = calcZipModel(S0, I0, Y0, Vm);
  const arma::cx_vec expected = S0 + arma::conj(I0) % Vm + arma::conj(Y0) % (Vm % Vm);
  EXPECT_LT(arma::abs(all - expected).max(), 1e-15);
}

// The entries are calculated minus specified power. With pvpq {1, 2} and pq {2} they are 1-0.5,
// 3-1 and then 5-1. Bus 0 is in neither list, so its 9+9i must not show up in the vector or in the
// error.
TEST(PowerFlowEquations, MismatchTakesActivePartsAtPvpqThenReactiveAtPq) {
  const arma::cx_vec Scalc = {arma::cx_double(9, 9), arma::cx_double(1, 2), arma::cx_double(3, 5)};
  const arma::cx_vec Sbus = {arma::cx_double(0, 0), arma::cx_double(0.5, 0.5),
                             arma::cx_double(1, 1)};
  // Bus 1 is PV, bus 2 PQ: the PV bus contributes no reactive mismatch.
  const arma::vec f = calcFx(Scalc, Sbus, {1, 2}, {2});
  ASSERT_EQ(f.n_elem, 3u);
  EXPECT_DOUBLE_EQ(f[0], 0.5);
  EXPECT_DOUBLE_EQ(f[1], 2.0);
  EXPECT_DOUBLE_EQ(f[2], 4.0);
  EXPECT_DOUBLE_EQ(calcFxError(f), 4.0);

  // A system without unknowns has an error of exactly zero, so it counts as solved. The error is
  // the largest absolute value, which is why -3 outweighs 2.
  const arma::vec empty = calcFx(Scalc, Sbus, arma::uvec(), arma::uvec());
  EXPECT_EQ(empty.n_elem, 0u);
  EXPECT_EQ(calcFxError(empty), 0.0);
  EXPECT_EQ(calcFxError(arma::vec{-3.0, 2.0}), 3.0);
  // A NaN anywhere makes the error NaN: no solver may read it as converged.
  const double nan = arma::datum::nan;
  // NaN is tried on both sides of a small number because a plain maximum can drop it, depending on
  // which operand comes first.
  EXPECT_TRUE(std::isnan(calcFxError(arma::vec{1e-12, nan})));
  EXPECT_TRUE(std::isnan(calcFxError(arma::vec{nan, 1e-12})));
  EXPECT_EQ(calcFxError(arma::vec{1e-12, -arma::datum::inf}), arma::datum::inf);
}

TEST(PowerFlowEquations, UnpackStepWritesOnlyTheListedBuses) {
  arma::vec dVa(4, arma::fill::value(7.0));
  arma::vec dVm(4, arma::fill::value(7.0));
  unpackStep({0.1, 0.2, 0.3, 0.4}, dVa, dVm, {3}, {2, 1, 3});
  EXPECT_TRUE(arma::approx_equal(dVa, arma::vec{7.0, 0.2, 0.1, 0.3}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(dVm, arma::vec{7.0, 7.0, 7.0, 0.4}, "absdiff", 0.0));

  arma::vec first(3, arma::fill::zeros);
  arma::vec second(3, arma::fill::zeros);
  // map translates bus numbers 10, 11, 12 into positions 2, 0, 1
  arma::uvec map(13, arma::fill::zeros);
  map[10] = 2;
  map[11] = 0;
  map[12] = 1;
  // The map is applied after the list lookup: 1.0 belongs to bus 10 and lands at position 2, 2.0
  // to bus 11 at position 0, and 3.0 to bus 12 at position 1 of the second vector.
  unpackMappedStep({1.0, 2.0, 3.0}, first, second, {12}, {10, 11}, map);
  EXPECT_TRUE(arma::approx_equal(first, arma::vec{2.0, 0.0, 1.0}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(second, arma::vec{0.0, 3.0, 0.0}, "absdiff", 0.0));
}

// Lengths are compared before the first write, so a refused call leaves the target as it was. The
// message is matched letter for letter, spelling included.
TEST(PowerFlowEquations, AssignAtChecksLengths) {
  arma::cx_vec target(4, arma::fill::zeros);
  try {
    assignAt(target, {0, 1, 2}, arma::cx_vec{arma::cx_double(1, 0), arma::cx_double(2, 0)});
    FAIL() << "no error for mismatched lengths";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "indices array size ir biggest than subarray size");
  }
  EXPECT_TRUE(arma::all(target == arma::cx_double(0.0)));
  assignAt(target, {3, 1}, arma::cx_vec{arma::cx_double(1, 1), arma::cx_double(2, 0)});
  EXPECT_EQ(target[3], arma::cx_double(1, 1));
  EXPECT_EQ(target[1], arma::cx_double(2, 0));
  EXPECT_EQ(target[0], arma::cx_double(0, 0));

  arma::vec real_target(3, arma::fill::zeros);
  // A repeated index is allowed and the later value wins.
  assignAt(real_target, {2, 2}, arma::vec{1.0, 5.0});
  EXPECT_EQ(real_target[2], 5.0);
  EXPECT_THROW(assignAt(real_target, {0}, arma::vec{1.0, 2.0}), std::runtime_error);
}

// Picking rows {2, 0} reverses the order of the two entries in column 0, and compressed columns
// need ascending row indices. The product 3*1 + 4*10 = 43 would be at risk if they were left
// unsorted. An empty list keeps the column count.
TEST(PowerFlowEquations, ExtractRowsInListedOrder) {
  arma::cx_mat dense(3, 2, arma::fill::zeros);
  dense(0, 0) = arma::cx_double(1, 0);
  dense(2, 0) = arma::cx_double(3, 0);
  dense(1, 1) = arma::cx_double(2, 0);
  dense(2, 1) = arma::cx_double(4, 0);
  const arma::sp_cx_mat M(dense);

  const arma::sp_cx_mat picked = extractRows(M, {2, 0});
  ASSERT_EQ(picked.n_rows, 2u);
  ASSERT_EQ(picked.n_cols, 2u);
  EXPECT_TRUE(arma::approx_equal(arma::cx_mat(picked), arma::cx_mat(dense.rows(arma::uvec{2, 0})),
                                 "absdiff", 0.0));
  // The result is a valid matrix for further algebra.
  const arma::cx_vec x = {arma::cx_double(1, 0), arma::cx_double(10, 0)};
  const arma::cx_vec y = picked * x;
  EXPECT_EQ(y[0], arma::cx_double(43, 0));
  EXPECT_EQ(y[1], arma::cx_double(1, 0));

  const arma::sp_cx_mat none = extractRows(M, arma::uvec());
  EXPECT_EQ(none.n_rows, 0u);
  EXPECT_EQ(none.n_cols, 2u);
}

// Branch 0 starts at bus 1, where Vm is 0.5, and |3+4i| is 5. The loss is 0.3*25 + 0.2*5 + 0.1 =
// 8.6, and dividing by 0.5 squared gives 34.4. Branch 1 is not listed as a converter and stays at
// exactly zero.
TEST(PowerFlowEquations, SwitchingConductanceOnlyAtConverters) {
  const arma::vec Vm = {1.0, 0.5};
  const arma::cx_vec It = {arma::cx_double(3, 4), arma::cx_double(1, 0)};
  const arma::uvec F = {1, 0};
  const arma::vec a1 = {0.1, 0.1}, a2 = {0.2, 0.2}, a3 = {0.3, 0.3};
  EXPECT_TRUE(arma::all(calcGsw(Vm, It, F, a1, a2, a3, arma::uvec()) == 0.0));
  const arma::vec gsw = calcGsw(Vm, It, F, a1, a2, a3, {0});
  EXPECT_NEAR(gsw[0], (0.3 * 25 + 0.2 * 5 + 0.1) / 0.25, 1e-12);
  EXPECT_EQ(gsw[1], 0.0);
}

}  // namespace tarvik
