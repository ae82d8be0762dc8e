#pragma once

#include <armadillo>
#include <cmath>

#include "numeric/branch_data.h"
#include "numeric/branch_matrix_assembly.h"

namespace tarvik {

// Susceptance matrices of the linear (DC) power-flow model, per unit.
struct LinearMatrices {
  arma::sp_mat Bbus;  // nbus x nbus: bus active power = Bbus * bus angles (+ Btau * tap angles)
  arma::sp_mat Bf;    // nbranch x nbus: branch from-end flows = Bf * bus angles
  arma::sp_mat Bt;    // nbranch x nbus: to-end counterpart, -Bf
  arma::sp_mat Btau;  // nbus x nbranch: bus injections per radian of branch phase shift
};

// Series susceptance of a branch in the linear model, 1 / (|tap_module| x), guarded against x = 0.
// The matrices below and the linear branch flows both take it from here.
inline double linearSusceptance(double tap_module, double x) {
  return 1.0 / (std::abs(tap_module) * x + kReactanceGuard);
}

// Builds the linear matrices from the branch susceptances 1 / (|tap_module| x). conn gives the
// active branches (inactive rows empty, so they contribute nothing); its row count must equal
// the branch count of `branches`.
// A phase shift tau at the from end makes the flow bs (theta_f - theta_t - tau), which the bus
// balance sees as the injections Btau * tau: -bs at the from bus and +bs at the to bus. So a phase
// shifter moves power without injecting any net power.
LinearMatrices buildLinearMatrices(const ConnectivityMatrices& conn, const BranchData& branches);

}  // namespace tarvik
