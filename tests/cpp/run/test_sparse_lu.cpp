#include <gtest/gtest.h>

#include <armadillo>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "run/sparse_lu.h"

namespace tarvik {

namespace {

// A nonsymmetric 5 x 5 matrix whose pattern has one structurally zero diagonal, so the solve
// needs pivoting.
arma::mat testMatrix(double scale) {
  arma::mat A = {{0.0, 2.0, 0.0, 0.0, 1.0},
                 {3.0, 4.0, 0.0, 0.5, 0.0},
                 {0.0, 1.0, 5.0, 0.0, 0.0},
                 {0.0, 0.0, 2.0, 6.0, 1.5},
                 {1.0, 0.0, 0.0, 1.0, 7.0}};
  A.diag() += scale;
  A(0, 0) = 0.0;
  return A;
}

}  // namespace

TEST(SparseLu, SolvesARealSystem) {
  const arma::mat A = testMatrix(0.0);
  const arma::vec b = {1, 2, 3, 4, 5};
  RealSparseLu lu;
  ASSERT_TRUE(lu.factorise(arma::sp_mat(A)));
  arma::vec x;
  ASSERT_TRUE(lu.solve(b, x));
  EXPECT_LT(arma::norm(A * x - b, "inf"), 1e-12);
  // A second right-hand side reuses the factors.
  arma::vec x2;
  ASSERT_TRUE(lu.solve(arma::vec{0, 0, 1, 0, 0}, x2));
  EXPECT_LT(arma::norm(A * x2 - arma::vec{0, 0, 1, 0, 0}, "inf"), 1e-12);
}

TEST(SparseLu, SolvesAComplexSystem) {
  arma::cx_mat A(testMatrix(1.0), testMatrix(0.0).t());
  const arma::cx_vec b = {arma::cx_double(1, 1), arma::cx_double(0, 2), arma::cx_double(3, 0),
                          arma::cx_double(-1, 0), arma::cx_double(0.5, -0.5)};
  ComplexSparseLu lu;
  ASSERT_TRUE(lu.factorise(arma::sp_cx_mat(A)));
  arma::cx_vec x;
  ASSERT_TRUE(lu.solve(b, x));
  EXPECT_LT(arma::abs(A * x - b).max(), 1e-12);
}

TEST(SparseLu, RefactoriseMatchesAFreshFactorisation) {
  const arma::sp_mat first(testMatrix(0.0));
  const arma::sp_mat second(testMatrix(3.0));  // same pattern, other values
  ASSERT_EQ(first.n_nonzero, second.n_nonzero);
  const arma::vec b = {1, -2, 3, -4, 5};

  RealSparseLu reused;
  ASSERT_TRUE(reused.factorise(first));
  ASSERT_TRUE(reused.refactorise(second.values));
  arma::vec x_reused;
  ASSERT_TRUE(reused.solve(b, x_reused));

  RealSparseLu fresh;
  ASSERT_TRUE(fresh.factorise(second));
  arma::vec x_fresh;
  ASSERT_TRUE(fresh.solve(b, x_fresh));

  EXPECT_LT(arma::norm(x_reused - x_fresh, "inf"), 1e-13);
  EXPECT_LT(arma::norm(arma::mat(second) * x_reused - b, "inf"), 1e-12);

  // The matrix overload refactorises on the same pattern and starts afresh on another one.
  arma::mat other = testMatrix(3.0);
  other(4, 0) = 0.0;
  ASSERT_TRUE(reused.refactorise(arma::sp_mat(other)));
  ASSERT_TRUE(reused.solve(b, x_reused));
  EXPECT_LT(arma::norm(other * x_reused - b, "inf"), 1e-12);
}

namespace {

// A Jacobian-shaped matrix: a 2 x 2 block per bus (angle and magnitude) and per line of a
// meshed 40-bus grid, diagonal blocks dominant. With zero_every > 0, every zero_every-th
// off-diagonal entry is stored but exactly zero.
arma::sp_mat blockMatrix(unsigned seed, arma::uword zero_every) {
  const arma::uword buses = 40;
  arma::arma_rng::set_seed(seed);
  arma::mat A(2 * buses, 2 * buses, arma::fill::zeros);
  arma::umat pattern(2 * buses, 2 * buses, arma::fill::zeros);
  auto block = [&](arma::uword i, arma::uword j) {
    pattern.submat(2 * i, 2 * j, 2 * i + 1, 2 * j + 1).ones();
    A.submat(2 * i, 2 * j, 2 * i + 1, 2 * j + 1) = arma::randu<arma::mat>(2, 2) - 0.5;
  };
  for (arma::uword b = 0; b < buses; ++b) {
    const arma::uword next = (b + 1) % buses;
    const arma::uword chord = (b * 7 + 3) % buses;
    for (const arma::uword other : {next, chord}) {
      if (other == b) continue;
      block(b, other);
      block(other, b);
    }
  }
  arma::uword count = 0;
  for (arma::uword c = 0; c < A.n_cols; ++c) {
    for (arma::uword r = 0; r < A.n_rows; ++r) {
      if (pattern(r, c) && zero_every && ++count % zero_every == 0) A(r, c) = 0.0;
    }
  }
  for (arma::uword b = 0; b < buses; ++b) {
    A.submat(2 * b, 2 * b, 2 * b + 1, 2 * b + 1) = arma::mat{{8.0, 1.0}, {-1.0, 8.0}} + arma::randu<arma::mat>(2, 2);
  }
  // Built from the pattern, so a stored zero stays a stored entry.
  const arma::uvec stored = arma::find(pattern + arma::eye<arma::umat>(A.n_rows, A.n_cols));
  return arma::sp_mat(false, arma::ind2sub(arma::size(A), stored), arma::vec(A.elem(stored)), A.n_rows,
                      A.n_cols, true, false);
}

}  // namespace

TEST(SparseLu, RefactorisesBlockPatternsWithStoredZeros) {
  // The second matrices share the first one's pattern; their stored zeros leave some entries of
  // the factors zero, which the factorisation skips.
  const arma::vec b = arma::linspace(1.0, 2.0, 80);
  for (const arma::uword zero_every : {0, 2, 3, 7}) {
    SCOPED_TRACE(zero_every);
    const arma::sp_mat first = blockMatrix(1, 0);
    const arma::sp_mat second = blockMatrix(2, zero_every);
    ASSERT_EQ(first.n_nonzero, second.n_nonzero);
    RealSparseLu lu;
    ASSERT_TRUE(lu.factorise(first));
    ASSERT_TRUE(lu.refactorise(second));
    arma::vec x;
    ASSERT_TRUE(lu.solve(b, x));
    EXPECT_LT(arma::norm(arma::mat(second) * x - b, "inf"), 1e-12);
    EXPECT_LT(arma::norm(x - arma::solve(arma::mat(second), b), "inf"), 1e-12);
  }
}

TEST(SparseLu, SolvesRightHandSidesWithZeros) {
  // Zeros in the right-hand side leave columns of the factors without effect, alone or in one of
  // the pairs of columns solved together.
  const arma::sp_mat A = blockMatrix(5, 0);
  const arma::mat dense(A);
  RealSparseLu lu;
  ASSERT_TRUE(lu.factorise(A));
  for (const arma::uword k : {0u, 1u, 37u, 78u, 79u}) {
    SCOPED_TRACE(k);
    arma::vec b(80, arma::fill::zeros);
    b[k] = 1.0;
    if (k % 2 == 0) b[(k + 41) % 80] = -2.0;
    arma::vec x;
    ASSERT_TRUE(lu.solve(b, x));
    EXPECT_LT(arma::norm(x - arma::solve(dense, b), "inf"), 1e-12);
  }
}

TEST(SparseLu, SolvesMatricesWhoseColumnsShareRows) {
  // Columns with the same rows are ordered as one: a Jacobian stores a bus's angle and magnitude
  // columns apart (all angles, then the magnitudes of the buses that have one), and a group can
  // have any size. Each matrix is factorised, solved and refactorised with new values.
  const arma::mat blocks = arma::mat(blockMatrix(4, 0));
  arma::uvec jacobian_order(70);  // every angle, then the magnitudes of all but ten buses
  for (arma::uword b = 0; b < 40; ++b) jacobian_order[b] = 2 * b;
  for (arma::uword b = 0, k = 40; b < 40; ++b)
    if (b % 4 != 1) jacobian_order[k++] = 2 * b + 1;
  arma::mat triple(6, 6, arma::fill::zeros);  // columns 0, 2 and 5 share rows 0, 1, 2, 5
  for (const arma::uword c : {0, 2, 5})
    for (const arma::uword r : {0, 1, 2, 5}) triple(r, c) = 1.0 + r + 2.0 * c;
  triple.diag() += 10.0;
  triple(1, 3) = triple(3, 1) = triple(4, 3) = triple(3, 4) = 2.0;
  triple(0, 1) = 1.0;
  const std::vector<std::pair<const char*, arma::mat>> cases = {
      {"angles before magnitudes", blocks(jacobian_order, jacobian_order)},
      {"three columns with one pattern", triple},
  };
  for (const auto& [what, A] : cases) {
    SCOPED_TRACE(what);
    const arma::vec b = arma::linspace(1.0, 2.0, A.n_rows);
    RealSparseLu lu;
    ASSERT_TRUE(lu.factorise(arma::sp_mat(A)));
    arma::vec x;
    ASSERT_TRUE(lu.solve(b, x));
    EXPECT_LT(arma::norm(A * x - b, "inf"), 1e-12);
    const arma::mat scaled = A % (1.0 + 0.1 * arma::randu<arma::mat>(arma::size(A)));
    ASSERT_TRUE(lu.refactorise(arma::sp_mat(scaled)));
    ASSERT_TRUE(lu.solve(b, x));
    EXPECT_LT(arma::norm(scaled * x - b, "inf"), 1e-12);
  }
  // Rows given out of order in a column still factorise.
  const unsigned long long col_ptrs[] = {0, 2, 4};
  const unsigned long long rows[] = {1, 0, 0, 1};
  const double values[] = {1.0, 4.0, 2.0, 3.0};
  RealSparseLu lu;
  ASSERT_TRUE(lu.factorise(2, col_ptrs, rows, values));
  double rhs[] = {6.0, 4.0};  // A = [[4, 2], [1, 3]], x = (1, 1)
  ASSERT_TRUE(lu.solve(rhs));
  EXPECT_NEAR(rhs[0], 1.0, 1e-14);
  EXPECT_NEAR(rhs[1], 1.0, 1e-14);
}

TEST(SparseLu, WeakDiagonalsTakeOtherPivotsAndResultsDoNotDependOnHistory) {
  // One block matrix as it is (its diagonal pivots serve) and with a vanishing diagonal entry
  // (the pivot search must take another row); a factorisation gives bitwise the same solution
  // whatever was factorised before it.
  const arma::vec b = arma::linspace(-1.0, 1.0, 80);
  arma::sp_mat weak = blockMatrix(3, 5);
  weak(10, 10) = 1e-14;
  weak(11, 11) = 1e-14;
  const std::vector<arma::sp_mat> matrices = {blockMatrix(3, 5), weak};
  for (std::size_t second = 0; second < matrices.size(); ++second) {
    RealSparseLu fresh;
    ASSERT_TRUE(fresh.factorise(matrices[second]));
    arma::vec expected;
    ASSERT_TRUE(fresh.solve(b, expected));
    EXPECT_LT(arma::norm(arma::mat(matrices[second]) * expected - b, "inf"), 1e-10);
    for (std::size_t first = 0; first < matrices.size(); ++first) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      ASSERT_EQ(matrices[first].n_nonzero, matrices[second].n_nonzero);
      RealSparseLu lu;
      ASSERT_TRUE(lu.factorise(matrices[first]));
      ASSERT_TRUE(lu.factorise(matrices[second]));
      arma::vec x;
      ASSERT_TRUE(lu.solve(b, x));
      EXPECT_TRUE(arma::all(x == expected));
      // A refactorisation on the first matrix's pivots solves the second one as well.
      ASSERT_TRUE(lu.factorise(matrices[first]));
      ASSERT_TRUE(lu.refactorise(matrices[second]));
      ASSERT_TRUE(lu.solve(b, x));
      EXPECT_LT(arma::norm(arma::mat(matrices[second]) * x - b, "inf"), 1e-10);
    }
  }
}

TEST(SparseLu, KnownPatternsAndUnkeptFactorsGiveTheSameBits) {
  // A full factorisation told that the pattern is the last one's, or keeping no factors aside,
  // gives bitwise the solution of a fresh factorisation: after a matrix with other pivots, and on
  // the very values factorised last (which kept factors would answer).
  const arma::vec b = arma::linspace(-1.0, 1.0, 80);
  arma::sp_mat weak = blockMatrix(3, 5);
  weak(10, 10) = 1e-14;
  weak(11, 11) = 1e-14;
  const std::vector<arma::sp_mat> matrices = {blockMatrix(3, 5), weak, blockMatrix(4, 5)};
  for (const bool keep : {true, false}) {
    for (const bool known : {true, false}) {
      for (std::size_t second = 0; second < matrices.size(); ++second) {
        RealSparseLu fresh;
        ASSERT_TRUE(fresh.factorise(matrices[second]));
        arma::vec expected;
        ASSERT_TRUE(fresh.solve(b, expected));
        for (std::size_t first = 0; first < matrices.size(); ++first) {
          SCOPED_TRACE(std::string(keep ? "keeping" : "not keeping") + (known ? ", known pattern, " : ", ") +
                       std::to_string(first) + " then " + std::to_string(second));
          RealSparseLu lu;
          lu.setKeepFactors(keep);
          ASSERT_TRUE(lu.factorise(matrices[first]));
          ASSERT_TRUE(lu.analysed());
          for (int again = 0; again < 2; ++again) {
            const arma::sp_mat& A = matrices[second];
            ASSERT_TRUE(known ? lu.factoriseOnSamePattern(A.values) : lu.factorise(A));
            arma::vec x;
            ASSERT_TRUE(lu.solve(b, x));
            EXPECT_TRUE(arma::all(x == expected));
          }
        }
      }
    }
  }
}

TEST(SparseLu, KnownPatternNeedsAnAnalysedOne) {
  RealSparseLu lu;
  EXPECT_FALSE(lu.analysed());
  const arma::sp_mat A = blockMatrix(3, 5);
  EXPECT_THROW(lu.factoriseOnSamePattern(A.values), std::runtime_error);
  // A structurally singular pattern is not analysed: nothing to factorise on.
  arma::mat singular = testMatrix(0.0);
  singular.col(2).zeros();
  EXPECT_FALSE(lu.factorise(arma::sp_mat(singular)));
  EXPECT_FALSE(lu.analysed());
  EXPECT_THROW(lu.factoriseOnSamePattern(A.values), std::runtime_error);
}

TEST(SparseLu, SingularMatrixIsAFailureNotANumber) {
  arma::mat A = testMatrix(0.0);
  A.col(2).zeros();  // structurally singular
  RealSparseLu lu;
  EXPECT_FALSE(lu.factorise(arma::sp_mat(A)));
  EXPECT_FALSE(lu.isFactorised());
  arma::vec x;
  EXPECT_FALSE(lu.solve(arma::vec(5, arma::fill::ones), x));

  // Numerically singular: two equal rows with a full pattern.
  arma::mat B = {{1.0, 2.0}, {1.0, 2.0}};
  EXPECT_FALSE(lu.factorise(arma::sp_mat(B)));

  // A singular refactorisation is reported too, and a later regular one recovers.
  RealSparseLu again;
  const arma::sp_mat regular(arma::mat{{2.0, 1.0}, {1.0, 3.0}});
  ASSERT_TRUE(again.factorise(regular));
  EXPECT_FALSE(again.refactorise(arma::vec{1.0, 2.0, 1.0, 2.0}.memptr()));  // columns equal
  EXPECT_TRUE(again.refactorise(regular.values));
  ASSERT_TRUE(again.solve(arma::vec{3.0, 4.0}, x));
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
}

TEST(SparseLu, RefusesMalformedInput) {
  RealSparseLu lu;
  EXPECT_THROW(lu.refactorise(static_cast<const double*>(nullptr)), std::runtime_error);
  const unsigned long long col_ptrs[] = {0, 1, 2};
  const unsigned long long bad_rows[] = {0, 5};
  const double values[] = {1.0, 1.0};
  EXPECT_THROW(lu.factorise(2, col_ptrs, bad_rows, values), std::invalid_argument);
  const unsigned long long bad_ptrs[] = {0, 2, 1};
  const unsigned long long rows[] = {0, 1};
  EXPECT_THROW(lu.factorise(2, bad_ptrs, rows, values), std::invalid_argument);
  EXPECT_THROW(lu.factorise(arma::sp_mat(2, 3)), std::invalid_argument);
  ASSERT_TRUE(lu.factorise(2, col_ptrs, rows, values));
  arma::vec x;
  EXPECT_THROW(lu.solve(arma::vec(3, arma::fill::ones), x), std::invalid_argument);
}

TEST(SparseLu, EmptyMatrix) {
  RealSparseLu lu;
  EXPECT_TRUE(lu.factorise(arma::sp_mat(0, 0)));
  arma::vec x;
  EXPECT_TRUE(lu.solve(arma::vec(), x));
  EXPECT_EQ(x.n_elem, 0u);
}

}  // namespace tarvik

namespace tarvik {

TEST(SparseLu, StructurallySingularPatternsAreRefusedAndFullOnesPass) {
  struct Case {
    const char* what;
    arma::umat pattern;  // 1 where an entry is stored
    bool regular;
  };
  const Case cases[] = {
      {"empty row", {{1, 1, 0}, {0, 0, 0}, {0, 1, 1}}, false},
      {"two columns sharing one row", {{1, 1, 1}, {1, 0, 0}, {1, 0, 0}}, false},
      {"permutation", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, true},
      // The greedy start matches column 0 with row 0; column 1 then needs an augmenting path.
      {"needs an augmenting path", {{1, 1, 0}, {1, 0, 1}, {0, 0, 1}}, true},
  };
  for (const Case& c : cases) {
    arma::mat A = arma::conv_to<arma::mat>::from(c.pattern);
    A %= arma::mat{{2, 3, 5}, {7, 11, 13}, {17, 19, 23}};
    RealSparseLu lu;
    EXPECT_EQ(lu.factorise(arma::sp_mat(A)), c.regular) << c.what;
    if (c.regular) {
      arma::vec x;
      ASSERT_TRUE(lu.solve(arma::vec{1, 2, 3}, x)) << c.what;
      EXPECT_LT(arma::norm(A * x - arma::vec{1, 2, 3}, "inf"), 1e-12) << c.what;
    }
  }
}

}  // namespace tarvik

namespace tarvik {

TEST(SparseLu, ComplexMatricesRefactoriseAndDoNotDependOnHistory) {
  // Complex matrices go to the other backend: a refactorisation on its pivots, a weak diagonal
  // that needs its pivot search again, and bitwise the same solution whatever came before.
  const arma::sp_mat real_part = blockMatrix(6, 0);
  const arma::sp_mat imag_part = blockMatrix(7, 3);
  auto complexOf = [](const arma::sp_mat& re, const arma::sp_mat& im) {
    // The pattern of the real part, its stored zeros included.
    arma::umat locations(2, re.n_nonzero);
    arma::cx_vec values(re.n_nonzero);
    arma::uword k = 0;
    for (auto it = re.begin(); it != re.end(); ++it, ++k) {
      locations(0, k) = it.row();
      locations(1, k) = it.col();
      values[k] = arma::cx_double(*it, im(it.row(), it.col()));
    }
    return arma::sp_cx_mat(false, locations, values, re.n_rows, re.n_cols, true, false);
  };
  const arma::sp_cx_mat first = complexOf(real_part, imag_part);
  arma::sp_mat weak_real = real_part;
  weak_real(20, 20) = 1e-14;
  weak_real(21, 21) = 1e-14;
  arma::sp_mat weak_imag = imag_part;
  weak_imag(20, 20) = 0.0;
  weak_imag(21, 21) = 0.0;
  const arma::sp_cx_mat weak = complexOf(weak_real, weak_imag);
  ASSERT_EQ(first.n_nonzero, weak.n_nonzero);
  const arma::cx_vec b = arma::cx_vec(arma::linspace(1.0, 2.0, 80), arma::linspace(-1.0, 0.5, 80));

  for (const arma::sp_cx_mat* second : {&first, &weak}) {
    SCOPED_TRACE(second == &first ? "same values" : "weak diagonal");
    ComplexSparseLu fresh;
    ASSERT_TRUE(fresh.factorise(*second));
    arma::cx_vec expected;
    ASSERT_TRUE(fresh.solve(b, expected));
    EXPECT_LT(arma::abs(arma::cx_mat(*second) * expected - b).max(), 1e-10);

    ComplexSparseLu lu;
    ASSERT_TRUE(lu.factorise(first));
    ASSERT_TRUE(lu.refactorise(*second));
    arma::cx_vec x;
    ASSERT_TRUE(lu.solve(b, x));
    EXPECT_LT(arma::abs(arma::cx_mat(*second) * x - b).max(), 1e-10);
    ASSERT_TRUE(lu.factorise(*second));
    ASSERT_TRUE(lu.solve(b, x));
    EXPECT_TRUE(arma::all(x == expected));
  }

  // A singular refactorisation is a failure, and a later regular one recovers.
  const arma::sp_cx_mat regular(arma::cx_mat(arma::mat{{2.0, 1.0}, {1.0, 3.0}}, arma::mat{{1.0, 0.0}, {0.0, 1.0}}));
  ComplexSparseLu lu;
  ASSERT_TRUE(lu.factorise(regular));
  const arma::cx_vec equal_columns = {arma::cx_double(1, 1), arma::cx_double(2, 0), arma::cx_double(1, 1),
                                      arma::cx_double(2, 0)};
  EXPECT_FALSE(lu.refactorise(equal_columns.memptr()));
  arma::cx_vec x;
  EXPECT_FALSE(lu.solve(arma::cx_vec{arma::cx_double(1, 0), arma::cx_double(1, 0)}, x));
  ASSERT_TRUE(lu.refactorise(regular.values));
  const arma::cx_vec rhs = arma::cx_mat(regular) * arma::cx_vec{arma::cx_double(1, -1), arma::cx_double(0.5, 2)};
  ASSERT_TRUE(lu.solve(rhs, x));
  EXPECT_LT(arma::abs(x - arma::cx_vec{arma::cx_double(1, -1), arma::cx_double(0.5, 2)}).max(), 1e-14);
}

}  // namespace tarvik
