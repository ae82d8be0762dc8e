#include <gtest/gtest.h>

#include <armadillo>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/sparse_ldlt.h"

namespace tarvik {

namespace {

// The normal matrix of a random sparse n x n matrix H with a full diagonal: H'H + damping I, as
// the Levenberg-Marquardt solver factorises it (a pattern with the fill of two hops).
arma::sp_mat dampedNormalMatrix(arma::uword n, double density, double damping, unsigned seed) {
  arma::arma_rng::set_seed(seed);
  arma::sp_mat H = arma::sprandu<arma::sp_mat>(n, n, density);
  H.diag() += arma::randu<arma::vec>(n) + 0.5;
  arma::sp_mat A = H.t() * H;
  A.diag() += damping;
  return A;
}

// The factors of A solve A x = b, for b with its entries 1..n.
void expectSolves(const arma::sp_mat& A, SparseLdlt& ldlt) {
  ASSERT_TRUE(ldlt.factorise(A.values));
  arma::vec b = arma::regspace<arma::vec>(1, A.n_rows);
  arma::vec x = b;
  ldlt.solve(x.memptr());
  EXPECT_LT(arma::norm(A * x - b, "inf"), 1e-10 * arma::norm(b, "inf"));
}

}  // namespace

TEST(SparseLdlt, SolvesDampedNormalMatrices) {
  struct Case {
    arma::uword n;
    double density;
    double damping;
  };
  for (const Case& c : {Case{1, 1.0, 1e-3}, Case{7, 0.3, 1e-3}, Case{60, 0.05, 1e-6}, Case{400, 0.01, 1e-3}}) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    const arma::sp_mat A = dampedNormalMatrix(c.n, c.density, c.damping, 7);
    SparseLdlt ldlt;
    ldlt.analyse(A.n_rows, A.col_ptrs, A.row_indices);
    expectSolves(A, ldlt);
  }
}

TEST(SparseLdlt, RefactorisesNewValuesOnTheAnalysedPattern) {
  const arma::sp_mat A = dampedNormalMatrix(120, 0.03, 1e-3, 11);
  SparseLdlt ldlt;
  ldlt.analyse(A.n_rows, A.col_ptrs, A.row_indices);
  expectSolves(A, ldlt);
  // The same pattern with other values (a larger damping), as the next iterations give it.
  arma::sp_mat B = A;
  B.diag() += 10.0;
  ASSERT_EQ(B.n_nonzero, A.n_nonzero);
  expectSolves(B, ldlt);
  // The factorisation of the first values again gives their solution again, bit for bit.
  ASSERT_TRUE(ldlt.factorise(A.values));
  arma::vec x1 = arma::ones<arma::vec>(A.n_rows);
  ldlt.solve(x1.memptr());
  SparseLdlt fresh;
  fresh.analyse(A.n_rows, A.col_ptrs, A.row_indices);
  ASSERT_TRUE(fresh.factorise(A.values));
  arma::vec x2 = arma::ones<arma::vec>(A.n_rows);
  fresh.solve(x2.memptr());
  EXPECT_TRUE(arma::all(x1 == x2));
}

TEST(SparseLdlt, RefusesMatricesThatAreNotPositiveDefinite) {
  // Indefinite (eigenvalues 3 and -1), singular, a zero pivot after elimination, and a NaN.
  const std::vector<arma::mat> refused = {
      {{1.0, 2.0}, {2.0, 1.0}},
      {{1.0, 1.0}, {1.0, 1.0}},
      {{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
      {{1.0, 0.0}, {0.0, arma::datum::nan}},
  };
  for (std::size_t k = 0; k < refused.size(); ++k) {
    SCOPED_TRACE("matrix " + std::to_string(k));
    // Every entry stored, zeros too, as a fixed pattern holds them.
    arma::umat locations(2, refused[k].n_elem);
    arma::vec values(refused[k].n_elem);
    arma::uword e = 0;
    for (arma::uword c = 0; c < refused[k].n_cols; ++c) {
      for (arma::uword r = 0; r < refused[k].n_rows; ++r, ++e) {
        locations(0, e) = r;
        locations(1, e) = c;
        values[e] = refused[k](r, c);
      }
    }
    const arma::sp_mat A(locations, values, refused[k].n_rows, refused[k].n_cols, true, false);
    SparseLdlt ldlt;
    ldlt.analyse(A.n_rows, A.col_ptrs, A.row_indices);
    EXPECT_FALSE(ldlt.factorise(A.values));
  }
  // After a refusal the workspace is clean: a positive definite matrix of the same pattern solves.
  const arma::sp_mat A = dampedNormalMatrix(50, 0.08, 1e-3, 3);
  SparseLdlt ldlt;
  ldlt.analyse(A.n_rows, A.col_ptrs, A.row_indices);
  arma::sp_mat negative = A;
  negative.diag() -= 1e6;
  ASSERT_EQ(negative.n_nonzero, A.n_nonzero);
  EXPECT_FALSE(ldlt.factorise(negative.values));
  expectSolves(A, ldlt);
}

TEST(SparseLdlt, RefusesMalformedPatternsAndFactorisingBeforeAnalysis) {
  SparseLdlt ldlt;
  EXPECT_THROW(ldlt.factorise(nullptr), std::logic_error);
  const std::vector<SparseLdlt::Index> col_ptrs = {0, 2, 1};
  const std::vector<SparseLdlt::Index> rows = {0, 1};
  EXPECT_THROW(ldlt.analyse(2, col_ptrs.data(), rows.data()), std::invalid_argument);
  const std::vector<SparseLdlt::Index> good_ptrs = {0, 1, 2};
  const std::vector<SparseLdlt::Index> out_of_range = {0, 5};
  EXPECT_THROW(ldlt.analyse(2, good_ptrs.data(), out_of_range.data()), std::invalid_argument);
  EXPECT_FALSE(ldlt.analysed());
}

}  // namespace tarvik
