#pragma once

#include <armadillo>
#include <vector>

#include "model/enums.h"
#include "numeric/sparse_helpers.h"

namespace tarvik {

struct ConnectivityMatrices;

// Admittance matrices of one circuit or island, per unit: the bus admittance matrix and the
// from- and to-side branch admittance matrices (branch currents = Yf * V and Yt * V).
struct AdmittanceMatrices {
  arma::sp_cx_mat Ybus;  // nbus x nbus
  arma::sp_cx_mat Yf;    // nbranch x nbus
  arma::sp_cx_mat Yt;    // nbranch x nbus
  arma::cx_vec tap;      // complex tap of each branch
};

// The pi-model primitives of every branch, placed by the incidence matrices:
// Yf = diag(yff) Cf + diag(yft) Ct, Yt = diag(ytf) Cf + diag(ytt) Ct,
// Ybus = Cf' Yf + Ct' Yt + diag(Ysh). Assembled in compressed-column form. The columns must have
// one entry per branch (Ysh one per bus) and Cf, Ct the same shape (std::invalid_argument).
AdmittanceMatrices assembleAdmittances(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::cx_vec& yff,
                                       const arma::cx_vec& yft, const arma::cx_vec& ytf,
                                       const arma::cx_vec& ytt, const arma::cx_vec& Ysh);

// The columns of the full branch model, one entry per branch, per unit: series impedance r + jx,
// charging g + jb, the tap (k tap_module e^(j tap_angle), k the converter factor), the virtual
// taps of both ends, the converter equivalent susceptance beq and the converter conductance
// G0sw + alpha1 If^2 + alpha2 If + alpha3 on the from side (If the from-side current), and ym, an
// admittance at the from bus outside the taps (a transformer's magnetising admittance).
struct BranchAdmittanceColumns {
  const arma::vec& r;
  const arma::vec& x;
  const arma::vec& g;
  const arma::vec& b;
  const arma::vec& k;
  const arma::vec& tap_module;
  const arma::vec& vtap_f;
  const arma::vec& vtap_t;
  const arma::vec& tap_angle;
  const arma::vec& beq;
  const arma::cx_vec& If;
  const arma::vec& G0sw;
  const arma::vec& alpha1;
  const arma::vec& alpha2;
  const arma::vec& alpha3;
  const arma::cx_vec& ym;
};

// The full branch model of every branch, placed by the incidence matrices Cf and Ct. Ysh: bus
// shunt admittances, per unit. Columns of another length than Cf's rows: std::invalid_argument.
AdmittanceMatrices buildAdmittanceMatrices(const BranchAdmittanceColumns& branches, const UwordSpMat& Cf,
                                           const UwordSpMat& Ct, const arma::cx_vec& Ysh);

// One sequence network (0 zero, 1 positive, 2 negative) with the given sequence columns (r, x, g,
// b, beq, G0sw, ym and Ysh those of the sequence); the winding connections of the two ends decide
// how each branch enters it: a star-delta or grounded-delta transformer shifts the positive
// sequence by +30 degrees and the negative by -30; in the zero sequence only
// grounded-star/grounded-star branches pass current, and a grounded-star/delta transformer is a
// shunt on its grounded-star side. `tap` stays empty.
AdmittanceMatrices buildSequenceAdmittanceMatrices(const BranchAdmittanceColumns& branches, const UwordSpMat& Cf,
                                                   const UwordSpMat& Ct, const arma::cx_vec& Ysh,
                                                   const std::vector<PhasesConnection>& connection_from,
                                                   const std::vector<PhasesConnection>& connection_to, int sequence);

}  // namespace tarvik
