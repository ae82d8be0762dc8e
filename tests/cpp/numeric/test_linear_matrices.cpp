/*
 * Builds small branch tables by hand, or a 14-bus grid from the fixtures, and checks the sparse
 * matrices for linear and fast decoupled power flow against values worked out separately. Data
 * goes from BranchData through getActiveConnectivity into buildLinearMatrices or
 * buildFastDecoupledMatrices; expectMatrix then compares the values densely and rowsSorted
 * inspects the storage. The tests finish editing the branch data before they take the connectivity
 * from it. The last tests go through NumericCircuit, whose methods must agree with the free
 * functions and refuse connectivity or indices of another size.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "numeric/fast_decoupled_matrices.h"
#include "numeric/linear_matrices.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/acdc_fixtures.h"
#include "power_flow/grid_fixtures.h"
#include "power_flow/solver_fixtures.h"

namespace tarvik {

namespace {

// One branch from bus 0 to bus 1 (any extra buses unconnected).
BranchData oneBranchData(arma::uword nbus, double x, double tap_module = 1.0, double b = 0.0) {
  BranchData data(1, nbus);
  data.setCfValue(0, 0, 1);
  data.setCtValue(0, 1, 1);
  data.setXAt(0, x);
  data.setBAt(0, b);
  data.setTapModuleAt(0, tap_module);
  return data;
}

// The ASSERT lines leave this helper on a shape mismatch, so the subtraction below is not reached
// with unequal sizes. They do not end the calling test, which goes on with its next check.
void expectMatrix(const arma::sp_mat& actual, const arma::mat& expected, double tolerance = 1e-9) {
  ASSERT_EQ(actual.n_rows, expected.n_rows);
  ASSERT_EQ(actual.n_cols, expected.n_cols);
  EXPECT_LT(arma::abs(arma::mat(actual) - expected).max(), tolerance) << arma::mat(actual);
}

// Row indices strictly ascending within every column, as the compressed-column form requires.
bool rowsSorted(const arma::sp_mat& M) {
  // The loop reads the raw column pointers and row indices, which are sure to be current only
  // after a sync of the sparse matrix.
  M.sync();
  for (arma::uword c = 0; c < M.n_cols; ++c) {
    // Starting one past the column's first entry gives each entry a predecessor in the same
    // column, and skips columns with no or one entry. Equal neighbours fail too, so a duplicate
    // entry is caught as well as a wrong order.
    for (arma::uword k = M.col_ptrs[c] + 1; k < M.col_ptrs[c + 1]; ++k) {
      if (M.row_indices[k] <= M.row_indices[k - 1]) return false;
    }
  }
  return true;
}

}  // namespace

TEST(LinearMatrices, OneBranchUsesTheTapModulus) {
  struct Case {
    double tap_module;
    double bs;
  };
  // The expected value is 1 / (|tap| x): 1 / (1.0 * 0.1) = 10 and 1 / (0.5 * 0.1) = 20. The tap of
  // -0.5 must give +20 again, which a formula using the signed tap would miss.
  for (const Case c : {Case{1.0, 10.0}, Case{0.5, 20.0}, Case{-0.5, 20.0}}) {
    const BranchData branch = oneBranchData(2, 0.1, c.tap_module);
    const LinearMatrices m = buildLinearMatrices(branch.getActiveConnectivity(), branch);
    const double bs = c.bs;
    expectMatrix(m.Bbus, {{bs, -bs}, {-bs, bs}});
    expectMatrix(m.Bf, {{bs, -bs}});
    expectMatrix(m.Bt, {{-bs, bs}});
    // A phase shift injects -bs tau at the from bus and +bs tau at the to bus.
    expectMatrix(m.Btau, arma::mat(arma::vec{-bs, bs}));
  }
}

TEST(LinearMatrices, InactiveBranchContributesNothing) {
  BranchData branch = oneBranchData(2, 0.1);
  branch.setActiveAt(0, 0);
  const LinearMatrices m = buildLinearMatrices(branch.getActiveConnectivity(), branch);
  expectMatrix(m.Bbus, arma::mat(2, 2, arma::fill::zeros));
  expectMatrix(m.Bf, arma::mat(1, 2, arma::fill::zeros));
  expectMatrix(m.Bt, arma::mat(1, 2, arma::fill::zeros));
  expectMatrix(m.Btau, arma::mat(2, 1, arma::fill::zeros));
  // The dense comparison cannot tell a stored zero from an absent entry, so the entry counts show
  // that the inactive branch leaves nothing in the sparsity pattern either.
  EXPECT_EQ(m.Bbus.n_nonzero + m.Bf.n_nonzero + m.Btau.n_nonzero, 0u);
}

TEST(LinearMatrices, Ieee14AgainstAnIndependentAssembly) {
  testing::TestGrid grid = testing::ieee14();
  grid.branches[3].shift_deg = 4.0;  // one phase shifter
  const BranchData branches = testing::branchData(grid);
  const LinearMatrices m = buildLinearMatrices(branches.getActiveConnectivity(), branches);

  arma::mat Bbus(14, 14, arma::fill::zeros);
  arma::mat Bf(grid.nbr(), 14, arma::fill::zeros);
  for (arma::uword k = 0; k < grid.nbr(); ++k) {
    const testing::TestBranch& br = grid.branches[k];
    // A ratio of 0 in the grid table stands for no transformer ratio and counts as 1; used as it
    // is, it would divide by zero. The phase shift is absent here because it must not change these
    // matrices.
    const double bs = 1.0 / ((br.ratio == 0.0 ? 1.0 : br.ratio) * br.x);
    // Bus entries accumulate because several branches meet at a bus, while a row of Bf belongs to
    // a single branch and is simply assigned.
    Bbus(br.from, br.from) += bs;
    Bbus(br.to, br.to) += bs;
    Bbus(br.from, br.to) -= bs;
    Bbus(br.to, br.from) -= bs;
    Bf(k, br.from) = bs;
    Bf(k, br.to) = -bs;
  }
  expectMatrix(m.Bbus, Bbus);
  expectMatrix(m.Bf, Bf);
  expectMatrix(m.Bt, -Bf);
  expectMatrix(m.Btau, -Bf.t());
  for (const arma::sp_mat* M : {&m.Bbus, &m.Bf, &m.Bt, &m.Btau}) EXPECT_TRUE(rowsSorted(*M));
  // A phase shifter moves power and injects none in total.
  const arma::vec injections = m.Btau * branches.tap_angle;
  // Without this lower bound the zero sum below would also hold for a vector of zeros, for example
  // if the shift had been lost on the way into tap_angle.
  EXPECT_GT(arma::abs(injections).max(), 0.1);
  EXPECT_NEAR(arma::accu(injections), 0.0, 1e-12);
}

TEST(FastDecoupledMatrices, OneBranchWithCharging) {
  const BranchData branch = oneBranchData(2, 0.1, 1.0, 0.02);
  const FastDecoupledMatrices m =
      buildFastDecoupledMatrices(branch.getActiveConnectivity(), branch, {1}, {1});
  // The lists {1} and {1} drop bus 0 from both matrices, leaving one entry each. B1 ignores the
  // charging, 1 / 0.1 = 10, and B2 includes it, 10 + 0.02 = 10.02.
  expectMatrix(m.B1, arma::mat(1, 1, arma::fill::value(10.0)));
  expectMatrix(m.B2, arma::mat(1, 1, arma::fill::value(10.02)));
}

TEST(FastDecoupledMatrices, TransformerTapScalesTheFromSideOfBpp) {
  // Slack 0 - line - bus 1 - transformer (tm 1.1, b 0.02) - bus 2; buses 1 and 2 PQ.
  BranchData branches(2, 3);
  branches.setCfValue(0, 0, 1);
  branches.setCtValue(0, 1, 1);
  branches.setXAt(0, 0.2);
  branches.setCfValue(1, 1, 1);
  branches.setCtValue(1, 2, 1);
  branches.setXAt(1, 0.1);
  branches.setBAt(1, 0.02);
  branches.setTapModuleAt(1, 1.1);
  const FastDecoupledMatrices m =
      buildFastDecoupledMatrices(branches.getActiveConnectivity(), branches, {1, 2}, {1, 2});
  // B1 leaves out both tap and charging: bus 1 sees 1 / 0.2 + 1 / 0.1 = 15, and bus 2 sees 10.
  expectMatrix(m.B1, {{15.0, -10.0}, {-10.0, 10.0}});
  // In B2 the transformer's from side is divided by the tap squared, 1.1 * 1.1 = 1.21, the
  // coupling terms by 1.1 once, and the to side not at all. The 5.0 is the line, which has a tap
  // of 1 and no charging.
  expectMatrix(m.B2, {{5.0 + 10.02 / 1.21, -10.0 / 1.1}, {-10.0 / 1.1, 10.02}});
}

TEST(FastDecoupledMatrices, ReductionFollowsTheListOrder) {
  const testing::TestGrid grid = testing::ieee14();
  const BranchData branches = testing::branchData(grid);
  const ConnectivityMatrices conn = branches.getActiveConnectivity();
  const arma::uvec all = arma::regspace<arma::uvec>(0, 13);
  const arma::mat B2_full(buildFastDecoupledMatrices(conn, branches, all, all).B2);
  // Row and column i of the reduced B2 must belong to pq[i], so entry (0, 1) couples buses 8 and
  // 3. With such a list, copying a column in its old order would leave the rows unsorted, hence
  // the rowsSorted check at the end.
  const arma::uvec pq = {8, 3, 13, 4};  // not ascending
  const FastDecoupledMatrices m = buildFastDecoupledMatrices(conn, branches, all, pq);
  expectMatrix(m.B2, B2_full(pq, pq), 1e-12);
  EXPECT_TRUE(rowsSorted(m.B2));
}

TEST(FastDecoupledMatrices, EmptyReductions) {
  const BranchData branch = oneBranchData(2, 0.1);
  const ConnectivityMatrices conn = branch.getActiveConnectivity();
  const FastDecoupledMatrices no_pq = buildFastDecoupledMatrices(conn, branch, {1}, {});
  EXPECT_EQ(no_pq.B2.n_rows, 0u);
  EXPECT_EQ(no_pq.B2.n_cols, 0u);
  // A single bus without branches is the smallest grid; with both lists empty the result must be a
  // 0 by 0 matrix, not an error.
  const BranchData none(0, 1);
  const FastDecoupledMatrices single = buildFastDecoupledMatrices(none.getActiveConnectivity(), none, {}, {});
  EXPECT_EQ(single.B1.n_rows, 0u);
  EXPECT_EQ(single.B1.n_cols, 0u);
}

TEST(FastDecoupledMatrices, RefusesBadBusLists) {
  const BranchData branch = oneBranchData(3, 0.1);
  const ConnectivityMatrices conn = branch.getActiveConnectivity();
  // A repeated bus is an invalid argument, while bus 3 of a three-bus grid is out of range. The
  // two exception types are siblings, so neither check would accept the other's exception.
  EXPECT_THROW(buildFastDecoupledMatrices(conn, branch, {1, 1}, {1}), std::invalid_argument);
  EXPECT_THROW(buildFastDecoupledMatrices(conn, branch, {1, 3}, {1}), std::out_of_range);
  const BranchData other = oneBranchData(3, 0.1);
  BranchData two(2, 3);
  EXPECT_THROW(buildLinearMatrices(two.getActiveConnectivity(), other), std::invalid_argument);
}

TEST(NumericCircuitLinearMatrices, LinearAndFastDecoupledOfTheCircuit) {
  NumericCircuit nc = testing::ieee14Circuit();
  nc.branch_data.tap_angle[8] = 0.05;  // the 4-9 transformer shifts the phase
  const ConnectivityMatrices conn = nc.getConnectivity();
  const LinearMatrices linear = nc.getLinearMatrices(conn);
  const LinearMatrices built = buildLinearMatrices(conn, nc.branch_data);
  expectMatrix(linear.Bbus, arma::mat(built.Bbus), 1e-15);
  expectMatrix(linear.Btau, arma::mat(built.Btau), 1e-15);
  // Every branch's phase shift moves power between its two buses and injects none in total.
  const arma::mat column_sums = arma::sum(arma::mat(linear.Btau), 0);
  EXPECT_LT(arma::abs(column_sums).max(), 1e-12);
  const arma::vec shift_injections = linear.Btau * nc.branch_data.tap_angle;
  // The branch runs from bus 3 to bus 8 counted from zero, with 1 / (0.969 * 0.55618) = 1.8555.
  // Times 0.05 this gives about -0.0928 at bus 3 and +0.0928 at bus 8, provided no other branch at
  // these buses shifts the phase.
  EXPECT_NEAR(shift_injections[3], -0.05 / (0.969 * 0.55618), 1e-12);
  EXPECT_NEAR(shift_injections[8], 0.05 / (0.969 * 0.55618), 1e-12);

  const SimulationIndices indices = nc.getSimulationIndices(arma::cx_vec(14, arma::fill::zeros));
  const FastDecoupledMatrices fd = nc.getFastDecoupledAdmittances(conn, indices);
  EXPECT_EQ(fd.B1.n_rows, indices.no_slack.n_elem);
  EXPECT_EQ(fd.B2.n_cols, indices.pq.n_elem);
  expectMatrix(fd.B2, arma::mat(buildFastDecoupledMatrices(conn, nc.branch_data, indices.no_slack, indices.pq).B2),
               1e-15);
}

TEST(NumericCircuitLinearMatrices, RecordsOfAnotherCircuitAreRefused) {
  const NumericCircuit nc = testing::ieee14Circuit();
  const NumericCircuit small(3, 2, 0, 0, 0, 0, 0, 100.0);
  // Sized for 14 buses to match nc, so the first two refusals come from the connectivity. The last
  // call swaps the roles: its own connectivity with indices for 3 buses.
  const SimulationIndices indices(14);
  EXPECT_THROW(nc.getLinearMatrices(small.getConnectivity()), std::invalid_argument);
  EXPECT_THROW(nc.getFastDecoupledAdmittances(small.getConnectivity(), indices), std::invalid_argument);
  EXPECT_THROW(nc.getFastDecoupledAdmittances(nc.getConnectivity(), SimulationIndices(3)), std::invalid_argument);
}

}  // namespace tarvik
