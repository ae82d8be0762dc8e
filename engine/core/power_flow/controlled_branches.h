#pragma once

#include <armadillo>
#include <complex>
#include <vector>

namespace tarvik {

struct AdmittanceMatrices;
struct BranchData;
struct SimulationIndices;

// The pi-model admittances of one branch as the admittance matrices hold them:
// Yf row = (ff at F, ft at T), Yt row = (tf at F, tt at T).
struct BranchPrimitives {
  std::complex<double> ff, ft, tf, tt;
};

// The three branch parameters a control may adjust.
enum class ControlledParameter { Beq, TapModule, TapAngle };

// The primitives of branch k from its parameters, the model of the admittance builder with no
// branch current: ff = G0sw + alpha3 + (ys + (g + jb)/2 + j beq) / (mp^2 vtap_f^2),
// ft = -ys / (conj(tap) vtap_f vtap_t), tf = -ys / (tap vtap_f vtap_t), tt = (ys + (g + jb)/2) / vtap_t^2,
// with ys = 1 / (r + j (x + 1e-20)), mp = k tap_module and tap = mp e^(j tap_angle).
BranchPrimitives branchPrimitives(const BranchData& branches, arma::uword k);

// The derivatives of those primitives with respect to one parameter of branch k.
BranchPrimitives branchPrimitiveDerivatives(const BranchData& branches, arma::uword k,
                                            ControlledParameter parameter);

// A controlled parameter as an unknown of the AC/DC formulation.
struct ParameterUnknown {
  arma::uword branch;
  ControlledParameter parameter;
};

// The parameter unknowns in the order of the AC/DC step: Beq at k_zero_beq and k_vf_beq, tap
// module at k_qf_m, k_qt_m and k_vt_m, tap angle at k_pf_tau and k_pf_dp.
// std::out_of_range for a branch at or beyond nbr.
std::vector<ParameterUnknown> parameterUnknowns(const SimulationIndices& indices, arma::uword nbr);

// Every branch whose Beq, tap module or tap angle a control adjusts, ascending, without repeats.
arma::uvec controlledBranches(const SimulationIndices& indices);

// Keeps admittance matrices in step with the parameters of the controlled branches: the values of
// their entries are rewritten in place and the pattern of the matrices never changes, so
// factorisations and Jacobian patterns built on them stay valid. Branches out of service (an
// empty incidence row, that is no entry in Yf) are left alone.
class ControlledBranchAdmittances {
 public:
  ControlledBranchAdmittances() = default;

  // The admittances must have been built from `branches` with the connectivity whose from and to
  // buses are F and T. Entries a controlled branch needs but the matrices do not store (an exact
  // zero sum) are added as stored zeros.
  ControlledBranchAdmittances(AdmittanceMatrices& admittances, const BranchData& branches,
                              const arma::uvec& F, const arma::uvec& T,
                              const arma::uvec& controlled);

  // Rewrites the entries of the controlled branches from the current parameters of `branches`.
  void update(AdmittanceMatrices& admittances, const BranchData& branches);

 private:
  struct Entry {
    arma::uword branch;
    // storage positions: Yf (k, F), Yf (k, T), Yt (k, F), Ybus (F, F), Ybus (F, T), Ybus (T, F)
    arma::uword yf_from, yf_to, yt_from, ybus_ff, ybus_ft, ybus_tf;
    BranchPrimitives current;
  };
  std::vector<Entry> entries_;
};

// Writes the branch settings of an AC/DC solution (tap modules, tap angles and Beq, one per
// branch) into the admittance matrices of the controlled branches, so that the branch flows
// computed from them are those of the solution.
void applyBranchSettings(AdmittanceMatrices& admittances, const BranchData& branches,
                         const arma::uvec& F, const arma::uvec& T,
                         const SimulationIndices& indices, const arma::vec& tap_module,
                         const arma::vec& tap_angle, const arma::vec& beq);

}  // namespace tarvik
