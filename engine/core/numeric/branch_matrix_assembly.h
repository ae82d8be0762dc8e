#pragma once

#include <armadillo>
#include <vector>

#include "numeric/branch_data.h"

namespace tarvik {

// The bus at each end of every branch with its incidence value, read once from the incidence
// matrices. An inactive branch (empty row) has coefficient 0 at that end.
struct BranchEnds {
  std::vector<arma::uword> from_bus;
  std::vector<arma::uword> to_bus;
  arma::vec from_coef;
  arma::vec to_coef;
};

// Reads Cf and Ct of conn (nbr rows). std::invalid_argument when they do not have nbr rows or the
// same column count, or when a row holds more than one bus.
BranchEnds readBranchEnds(const ConnectivityMatrices& conn, arma::uword nbr);

// Added to a series reactance before it is inverted; guards a zero reactance, which a real branch
// never comes near.
inline constexpr double kReactanceGuard = 1e-20;

// Marker of a bus left out of a reduced matrix.
inline constexpr arma::uword kNotListed = ~arma::uword(0);

// Position of every listed bus in its list, kNotListed for the others. std::out_of_range for a bus
// at or beyond nbus, std::invalid_argument for a bus listed twice.
std::vector<arma::uword> listPositions(arma::uword nbus, const arma::uvec& buses, const char* what);

// Sum over branches of the 2 x 2 blocks [kff kft; ktf ktt] placed at the (from, to) rows and
// columns of every branch, each scaled by the incidence values of the two ends, over the buses
// listed in `position` (bus -> row and column of the result, kNotListed to leave a bus out).
// This is Cf' (diag(kff) Cf + diag(kft) Ct) + Ct' (diag(ktf) Cf + diag(ktt) Ct), reduced.
arma::sp_mat assembleBranchBlocks(const BranchEnds& ends, const std::vector<arma::uword>& position,
                                  arma::uword size, const arma::vec& kff, const arma::vec& kft,
                                  const arma::vec& ktf, const arma::vec& ktt);

}  // namespace tarvik
