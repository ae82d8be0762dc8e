#pragma once

#include <armadillo>

namespace tarvik {

// Admittance matrices of one circuit or island, per unit: the bus admittance matrix and the
// from- and to-side branch admittance matrices (branch currents = Yf * V and Yt * V).
struct AdmittanceMatrices {
  arma::sp_cx_mat Ybus;  // nbus x nbus
  arma::sp_cx_mat Yf;    // nbranch x nbus
  arma::sp_cx_mat Yt;    // nbranch x nbus
  arma::cx_vec tap;      // complex tap of each branch
};

}  // namespace tarvik
