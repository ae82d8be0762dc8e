#pragma once

#include <armadillo>

namespace tarvik {

struct BranchData;
struct ConnectivityMatrices;
struct ShuntData;

// The branches' series elements and the shunt elements apart, per unit: the admittance matrix of
// the series impedances (with taps and phase shifts) and the total shunt admittance at each bus.
struct SeriesAdmittanceMatrices {
  arma::sp_cx_mat Yseries;  // nbus x nbus
  arma::cx_vec Yshunt;      // nbus
};

// Series admittance 1 / (r + jx) with the complex tap tap_module e^(j tap_angle); the shunt
// devices (divided by Sbase) plus half of each active branch's charging at each of its buses.
SeriesAdmittanceMatrices buildSeriesAdmittanceMatrices(const ConnectivityMatrices& conn, const BranchData& branches,
                                                       const ShuntData& shunts, double Sbase);

}  // namespace tarvik
