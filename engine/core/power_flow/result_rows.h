#pragma once

// Writing one step into the time-by-element result matrices that the power flow and the analyses
// built on it share.

#include <armadillo>
#include <stdexcept>
#include <string>

namespace tarvik {

// target(row, columns[k]) = values[k] for every k.
template <typename Matrix, typename Column>
void writeResultRow(Matrix& target, arma::uword row, const arma::uvec& columns, const Column& values) {
  for (arma::uword k = 0; k < columns.n_elem; ++k) target(row, columns[k]) = values[k];
}

// std::out_of_range "<owner>: <what> position <p> beyond <n>" for a position of n or more.
inline void requireResultPositions(const arma::uvec& positions, arma::uword n, const char* owner,
                                   const char* what) {
  if (!positions.is_empty() && positions.max() >= n) {
    throw std::out_of_range(std::string(owner) + ": " + what + " position " +
                            std::to_string(positions.max()) + " beyond " + std::to_string(n));
  }
}

// The HVDC columns (hvdc_Pf, hvdc_Pt, hvdc_losses, hvdc_loading) of one row; the caller has
// checked the lengths.
template <typename Results>
void writeHvdcResultRow(Results& results, arma::uword row, const arma::vec& Pf, const arma::vec& Pt,
                        const arma::vec& losses, const arma::vec& loading) {
  // Without HVDC lines a row has no element; Armadillo would bind a reference to its null memory.
  if (results.hvdc_Pf.n_cols == 0) return;
  results.hvdc_Pf.row(row) = Pf.t();
  results.hvdc_Pt.row(row) = Pt.t();
  results.hvdc_losses.row(row) = losses.t();
  results.hvdc_loading.row(row) = loading.t();
}

}  // namespace tarvik
