#pragma once

#include <armadillo>
#include <cstdint>
#include <utility>
#include <vector>

#include "power_flow/compressed_column.h"

namespace tarvik {

// Derivatives of the bus power injections S = V .* conj(Ybus * V) with respect to the voltage
// magnitudes and angles, one value per stored entry of Ybus (its pattern, storage order).
// dS_dVm and dS_dVa must have Ybus.n_nonzero entries; they are overwritten.
void calcSbusDerivatives(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                         arma::cx_vec& dS_dVm, arma::cx_vec& dS_dVa);

// Marks a branch entry that the matrix does not store, or an element outside a set.
inline constexpr arma::uword kNoEntry = ~arma::uword(0);

// Position of every element of `set` within it, over n elements (kNoEntry for those not in it;
// an element listed twice keeps its later position). std::out_of_range for an element >= n.
std::vector<arma::uword> positionsOf(arma::uword n, const arma::uvec& set);

// Position of every bus of `set` within it, over n buses (0 for buses not in the set).
arma::uvec buildPositionMap(arma::uword n, const arma::uvec& set);

// dSspec/dVm of a bus's specified injection Sspec = S0 + conj(I0 + Y0 Vm) Vm: its constant-current
// and constant-admittance parts follow the voltage magnitude.
inline arma::cx_double voltageDependentInjectionSlope(const arma::cx_double& I0, const arma::cx_double& Y0,
                                                      double Vm) {
  return std::conj(I0) + 2.0 * std::conj(Y0) * Vm;
}

// The polar AC Jacobian, N x N with N = |pvpq| + |pq|:
//   [ Re dS/dVa (pvpq, pvpq)   Re dS/dVm (pvpq, pq) ]
//   [ Im dS/dVa (pq, pvpq)     Im dS/dVm (pq, pq)   ]
// Its pattern is the pattern of Ybus restricted to those blocks, stored zeros included.
arma::sp_mat buildJacobian(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                           const arma::uvec& pq, const arma::uvec& pvpq);

// Derivatives of the from-end (to-end) branch powers with respect to the bus voltage magnitudes
// and angles, on the pattern of Yf (Yt): the pair (dS/dVm, dS/dVa).
std::pair<arma::sp_cx_mat, arma::sp_cx_mat> calcSfDerivatives(const arma::sp_cx_mat& Yf,
                                                              const arma::cx_vec& V,
                                                              const arma::uvec& F,
                                                              const arma::uvec& T);
std::pair<arma::sp_cx_mat, arma::sp_cx_mat> calcStDerivatives(const arma::sp_cx_mat& Yt,
                                                              const arma::cx_vec& V,
                                                              const arma::uvec& F,
                                                              const arma::uvec& T);

// Storage positions of every branch's entries in Yf or Yt: in the column of its from bus and in
// the column of its to bus (kNoEntry when not stored; a branch whose ends coincide has only a
// from entry).
struct BranchEntries {
  std::vector<arma::uword> from;
  std::vector<arma::uword> to;
};
BranchEntries locateBranchEntries(const arma::sp_cx_mat& Y, const arma::uvec& F,
                                  const arma::uvec& T);

// Derivatives of one branch's from-end power (from_end) or to-end power with respect to the
// magnitudes and angles of its from and to bus voltages, given the branch's row of Yf (or Yt):
// y_from at its from bus, y_to at its to bus.
struct BranchFlowDerivatives {
  arma::cx_double dVm_from, dVm_to, dVa_from, dVa_to;
};
BranchFlowDerivatives branchFlowDerivatives(arma::cx_double y_from, arma::cx_double y_to,
                                            arma::cx_double V_from, arma::cx_double V_to,
                                            bool from_end);

// The Jacobian of buildJacobian() kept in compressed-column form for an iterative solver: the
// pattern (sorted row indices) is computed once for a Ybus pattern and a bus classification, and
// every iteration only refills the values.
class AcJacobian : public SquareCompressedColumn {
 public:
  AcJacobian() = default;
  AcJacobian(const arma::sp_cx_mat& Ybus, const arma::uvec& pq, const arma::uvec& pvpq);

  // Computes the pattern for a new classification (or a new Ybus pattern).
  void setPattern(const arma::sp_cx_mat& Ybus, const arma::uvec& pq, const arma::uvec& pvpq);

  // setPattern unless the pattern is already the one of this Ybus pattern and classification.
  void keepOrSetPattern(const arma::sp_cx_mat& Ybus, const arma::uvec& pq, const arma::uvec& pvpq);

  // Refills the values at the voltages V (magnitudes Vm). Ybus must have the pattern given to
  // setPattern().
  void update(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm);

  // Makes the values, filled by update() or setValues(), those of the mismatch Scalc - Sspec with
  // the specified injection Sspec = Sbus + conj(I0 + Y0 .* Vm) .* Vm of the buses: each magnitude
  // column loses dSspec/dVm = conj(I0) + 2 conj(Y0) Vm on its bus's rows. I0, Y0 and Vm per bus.
  void subtractVoltageDependentInjections(const arma::cx_vec& I0, const arma::cx_vec& Y0, const arma::vec& Vm);

  // Makes the values, filled by update() or setValues(), those of the computed power
  // V .* conj(Ybus V - I0) with the current I0 injected as a phasor: on its bus's rows each angle
  // column loses j V conj(I0) and each magnitude column V conj(I0) / Vm. I0, V and Vm per bus.
  void subtractCurrentPhasorInjections(const arma::cx_vec& I0, const arma::cx_vec& V, const arma::vec& Vm);

  // The number of patterns set so far (0: none): values taken under one count fit the pattern
  // as long as the count stays.
  std::uint64_t patternCount() const { return pattern_count_; }
  // Refills the values with ones taken from values() under the current pattern.
  void setValues(const arma::vec& values);

 private:
  std::uint64_t pattern_count_ = 0;
  arma::uword npvpq_ = 0;
  arma::uword ybus_nonzeros_ = 0;
  // Per entry: the storage position in Ybus of the derivative behind it (shifted by two), whether
  // it is on the diagonal of Ybus (bit 1) and in a Q row (bit 0).
  std::vector<std::uint32_t> entry_codes_;
  // Per entry, the value it takes off the diagonal of Ybus, where dS/dVa = -j w and dS/dVm =
  // w / Vm: the part of the products it reads (as doubles: 2 k + 1 is the imaginary part of
  // product k; below 2^31, as Ybus holds fewer than 2^30 entries) and, in the top bit, whether
  // it flips the sign (the Q rows of the angle columns).
  static constexpr std::uint32_t kFlipSign = std::uint32_t(1) << 31;
  std::vector<std::uint32_t> entry_parts_;
  // The entries on the diagonal of Ybus and their columns: they take the bus power as well.
  std::vector<std::uint32_t> diagonal_entries_;
  std::vector<std::uint32_t> diagonal_columns_;
  // Subtracts derivative(column, bus), the derivative of an injection of the column's own bus, from
  // the diagonal entries: its real part from the P rows, its imaginary part from the Q rows.
  template <typename Derivative>
  void subtractFromDiagonal(const Derivative& derivative);
  // What the pattern was computed from.
  arma::uvec ybus_col_ptrs_;
  arma::uvec ybus_rows_;
  arma::uvec pq_;
  arma::uvec pvpq_;
  // Per iteration: V_r conj(Y_rc V_c) for every stored entry of Ybus, and the bus powers.
  arma::cx_vec products_;
  arma::cx_vec power_;
  // 1 / Vm of every magnitude column's bus, for its off-diagonal and diagonal entries alike.
  arma::vec inverse_vm_;
};

}  // namespace tarvik
