#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

#include "power_flow/ac_jacobian.h"
#include "power_flow/compressed_column.h"
#include "power_flow/controlled_branches.h"

namespace tarvik {

struct AdmittanceMatrices;
struct BranchData;
struct SimulationIndices;
class NumericCircuit;

// Derivatives of the end powers Sf, St of the branches of one parameter block with respect to
// their own parameter, one entry per listed branch. A bus injection changes by the from-end
// derivative at the branch's from bus and by the to-end one at its to bus.
struct BranchParameterDerivatives {
  arma::cx_vec dSf;
  arma::cx_vec dSt;
};

BranchParameterDerivatives calcBeqDerivatives(const BranchData& branches, const arma::uvec& block,
                                              const arma::uvec& F, const arma::uvec& T,
                                              const arma::cx_vec& V);
BranchParameterDerivatives calcTapModuleDerivatives(const BranchData& branches,
                                                    const arma::uvec& block, const arma::uvec& F,
                                                    const arma::uvec& T, const arma::cx_vec& V);
BranchParameterDerivatives calcTapAngleDerivatives(const BranchData& branches,
                                                   const arma::uvec& block, const arma::uvec& F,
                                                   const arma::uvec& T, const arma::cx_vec& V);

// The Jacobian of the AC/DC mismatch (calcFxAcDc) in compressed-column form.
// Columns (unknowns): Va at pvpq, Vm at pq, Beq at k_zero_beq and k_vf_beq, tap module at k_qf_m,
// k_qt_m and k_vt_m, tap angle at k_pf_tau and k_pf_dp.
// Rows (equations): P at pvpq; Q at pq, i_vf_beq and i_vt_m; Qf at k_qf_m and k_zero_beq; Qt at
// k_qt_m; Pf at k_pf_tau; droop at k_pf_dp.
// The pattern is computed once for a classification and the patterns of the admittance
// matrices; every iteration refills the values in place. Every entry of the pattern is stored,
// zero or not. Entries that coincide (a bus listed in two equation sets, a branch whose ends
// coincide) are summed.
class AcDcJacobian : public SquareCompressedColumn {
 public:
  AcDcJacobian() = default;
  AcDcJacobian(const SimulationIndices& indices, const arma::uvec& F, const arma::uvec& T,
               const AdmittanceMatrices& admittances);

  void setPattern(const SimulationIndices& indices, const arma::uvec& F, const arma::uvec& T,
                  const AdmittanceMatrices& admittances);

  // Refills the values at the voltages V (magnitudes Vm) and the branch parameters of
  // `branches`. The admittances must have the patterns given to setPattern().
  void update(const AdmittanceMatrices& admittances, const BranchData& branches,
              const arma::cx_vec& V, const arma::vec& Vm);

  // Makes the values, filled by update(), those of the mismatch with the specified injection
  // Sspec = Sbus + conj(I0 + Y0 .* Vm) .* Vm of the buses: each magnitude column loses
  // dSspec/dVm = conj(I0) + 2 conj(Y0) Vm on its bus's P and Q rows. I0, Y0 and Vm per bus.
  void subtractVoltageDependentInjections(const arma::cx_vec& I0, const arma::cx_vec& Y0, const arma::vec& Vm);

 private:
  // One contribution to an entry: +-(real or imaginary part) of a source value.
  struct Term {
    arma::uword source;
    bool imag = false;    // the imaginary part of the source value (else the real part)
    bool negate = false;  // with its sign turned
  };

  arma::uword nbus_ = 0;
  arma::uword nbr_ = 0;
  arma::uword ybus_nonzeros_ = 0;
  arma::uvec F_;
  arma::uvec T_;
  BranchEntries yf_entries_;
  BranchEntries yt_entries_;
  std::vector<arma::uword> flow_branches_;  // branches whose flow is an equation, one slot each
  std::vector<arma::uword> droop_branches_;
  std::vector<ParameterUnknown> parameter_columns_;

  // The entries of each magnitude column in its own bus's P and Q rows.
  struct OwnBusEntry {
    arma::uword entry;
    arma::uword bus;
    bool imag;  // a Q row (else a P row)
  };
  std::vector<OwnBusEntry> own_bus_magnitude_entries_;

  arma::uvec term_ptrs_;
  std::vector<Term> terms_;
  // Source values: dS/dVa and dS/dVm on the pattern of Ybus, then the branch-flow derivatives (8
  // per flow slot), the droop slopes and the parameter derivatives (dSf, dSt per column).
  arma::cx_vec sources_;
  arma::cx_vec dS_dVm_;
  arma::cx_vec dS_dVa_;
};

// The AC/DC Jacobian at the voltages V for the branch parameters of `branches`.
arma::sp_mat buildAcDcJacobian(const SimulationIndices& indices, const arma::uvec& F,
                               const arma::uvec& T, const AdmittanceMatrices& admittances,
                               const BranchData& branches, const arma::cx_vec& V,
                               const arma::vec& Vm);

// The AC/DC Jacobian of a whole circuit (no split into islands) at its start voltages, with the
// bus classification and control sets of getSimulationIndices (PV buses kept).
arma::sp_mat getAcDcJacobian(const NumericCircuit& nc);

}  // namespace tarvik
