#pragma once

#include <armadillo>
#include <vector>

namespace tarvik {

// Marks a row that a list does not name.
inline constexpr arma::uword kUnlisted = ~arma::uword(0);

// The position of every row of 0..n_rows-1 within `rows` (kUnlisted for a row not listed; a row
// listed twice keeps its later position). std::out_of_range with `message` for a row >= n_rows.
std::vector<arma::uword> listedRowPositions(arma::uword n_rows, const arma::uvec& rows, const char* message);

// Entry (i, j) of the result is A(rows[i], cols[j]); a row listed twice keeps its later position,
// rows not listed contribute nothing. Rows stay sorted within each column of the result, whatever
// the order of the list. std::out_of_range for an index outside A.
template <typename eT>
arma::SpMat<eT> extractSubmatrix(const arma::SpMat<eT>& A, const arma::uvec& rows,
                                 const arma::uvec& cols);

extern template arma::SpMat<double> extractSubmatrix(const arma::SpMat<double>&, const arma::uvec&,
                                                     const arma::uvec&);
extern template arma::SpMat<arma::cx_double> extractSubmatrix(const arma::SpMat<arma::cx_double>&,
                                                              const arma::uvec&, const arma::uvec&);

// [A11 A12; A21 A22], without stored zeros. std::invalid_argument when the blocks do not fit.
arma::sp_mat stackBlocks(const arma::sp_mat& A11, const arma::sp_mat& A12, const arma::sp_mat& A21,
                         const arma::sp_mat& A22);

// The real or imaginary part of every stored entry, as a real matrix of the same pattern.
arma::sp_mat realPart(const arma::sp_cx_mat& A);
arma::sp_mat imagPart(const arma::sp_cx_mat& A);

}  // namespace tarvik
