// Derivatives of the bus powers S = V .* conj(Ybus V) in polar coordinates, per stored entry of
// Ybus, with w_rc = V_r conj(Y_rc V_c) and S_r = sum_c w_rc:
//   dS_r/dVa_c = -j w_rc (c != r),   dS_r/dVa_r = j (S_r - w_rr)
//   dS_r/dVm_c = w_rc / Vm_c (c != r), dS_r/dVm_r = (S_r + w_rr) / Vm_r
// The Jacobian takes Re of the rows at pvpq, Im at pq, the angle columns at pvpq and the magnitude
// columns at pq. Branch powers Sf = V(F) .* conj(Yf V) (St likewise) derive the same way.

#include "power_flow/ac_jacobian.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "power_flow/complex_product.h"
#include "power_flow/compressed_column.h"

namespace tarvik {

namespace {

// With w = V_r conj(Y_rc V_c) for every stored entry of Ybus and S_r the sum of row r's w (the
// bus power), the derivatives of S with respect to the voltage angles and magnitudes are
//   dS_r/dVa_c = -j w            dS_r/dVm_c = w / Vm_c              (r != c)
//   dS_r/dVa_r = j (S_r - w)     dS_r/dVm_r = (S_r + w) / Vm_r      (the diagonal entry)
// so one product per entry serves both. Fills w (Ybus.n_nonzero entries) and S (n, zeroed here).
void busPowerProducts(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, arma::cx_double* w,
                      arma::cx_double* S) {
  const arma::uword n = Ybus.n_cols;
  const arma::uword* col_ptrs = Ybus.col_ptrs;
  const arma::uword* rows = Ybus.row_indices;
  const arma::cx_double* y = Ybus.values;
  std::fill(S, S + n, arma::cx_double(0.0, 0.0));
  for (arma::uword c = 0; c < n; ++c) {
    const arma::cx_double vc = V[c];
    for (arma::uword k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) {
      const arma::uword r = rows[k];
      const arma::cx_double product = times(V[r], std::conj(times(y[k], vc)));
      w[k] = product;
      S[r] += product;
    }
  }
}

inline arma::cx_double angleDerivative(arma::cx_double w, bool diagonal, arma::cx_double S) {
  return diagonal ? arma::cx_double(w.imag() - S.imag(), S.real() - w.real())
                  : arma::cx_double(w.imag(), -w.real());
}

inline arma::cx_double magnitudeDerivative(arma::cx_double w, bool diagonal, arma::cx_double S,
                                           double inverse_vm) {
  return diagonal ? (S + w) * inverse_vm : w * inverse_vm;
}

}  // namespace

void calcSbusDerivatives(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                         arma::cx_vec& dS_dVm, arma::cx_vec& dS_dVa) {
  Ybus.sync();
  const arma::uword n = Ybus.n_cols;
  arma::cx_vec S(n);
  busPowerProducts(Ybus, V, dS_dVa.memptr(), S.memptr());
  for (arma::uword c = 0; c < n; ++c) {
    const double inverse_vm = 1.0 / Vm[c];
    for (arma::uword k = Ybus.col_ptrs[c]; k < Ybus.col_ptrs[c + 1]; ++k) {
      const arma::uword r = Ybus.row_indices[k];
      const arma::cx_double w = dS_dVa[k];
      dS_dVm[k] = magnitudeDerivative(w, r == c, S[r], inverse_vm);
      dS_dVa[k] = angleDerivative(w, r == c, S[r]);
    }
  }
}

std::vector<arma::uword> positionsOf(arma::uword n, const arma::uvec& set) {
  std::vector<arma::uword> position(n, kNoEntry);
  for (arma::uword k = 0; k < set.n_elem; ++k) {
    if (set[k] >= n) throw std::out_of_range("Jacobian: index out of range");
    position[set[k]] = k;
  }
  return position;
}

arma::uvec buildPositionMap(arma::uword n, const arma::uvec& set) {
  arma::uvec position(n, arma::fill::zeros);
  for (arma::uword k = 0; k < set.n_elem; ++k) {
    if (set[k] >= n) throw std::out_of_range("Jacobian: bus index out of range");
    position[set[k]] = k;
  }
  return position;
}

AcJacobian::AcJacobian(const arma::sp_cx_mat& Ybus, const arma::uvec& pq, const arma::uvec& pvpq) {
  setPattern(Ybus, pq, pvpq);
}

void AcJacobian::setPattern(const arma::sp_cx_mat& Ybus, const arma::uvec& pq,
                            const arma::uvec& pvpq) {
  // Forgotten first, so a pattern left half computed by an error is never taken as kept.
  ybus_col_ptrs_.reset();
  ++pattern_count_;
  Ybus.sync();
  if (Ybus.n_rows != Ybus.n_cols) throw std::invalid_argument("Jacobian: Ybus must be square");
  const arma::uword n = Ybus.n_cols;
  const std::vector<arma::uword> pos_pvpq = positionsOf(n, pvpq);
  const std::vector<arma::uword> pos_pq = positionsOf(n, pq);
  npvpq_ = pvpq.n_elem;
  ybus_nonzeros_ = Ybus.n_nonzero;
  const arma::uword size = npvpq_ + pq.n_elem;

  // Each entry's source in 32 bits with two flags: a Q row (the imaginary part) and the
  // diagonal of Ybus (the bus power enters).
  if (Ybus.n_nonzero >= (arma::uword(1) << 30)) throw std::length_error("Jacobian: Ybus too large");
  auto column_bus = [&](arma::uword j) { return j < npvpq_ ? pvpq[j] : pq[j - npvpq_]; };
  // Column j holds the rows of its bus's Ybus column that are P rows (pvpq) and Q rows (pq).
  col_ptrs_.set_size(size + 1);
  col_ptrs_[0] = 0;
  for (arma::uword j = 0; j < size; ++j) {
    const arma::uword c = column_bus(j);
    arma::uword count = 0;
    for (arma::uword k = Ybus.col_ptrs[c]; k < Ybus.col_ptrs[c + 1]; ++k) {
      const arma::uword r = Ybus.row_indices[k];
      count += (pos_pvpq[r] != kNoEntry) + (pos_pq[r] != kNoEntry);
    }
    col_ptrs_[j + 1] = col_ptrs_[j] + count;
  }
  const arma::uword entries = col_ptrs_[size];
  row_indices_.set_size(entries);
  entry_codes_.resize(entries);
  arma::uword* rows = row_indices_.memptr();
  std::uint32_t* codes = entry_codes_.data();
  for (arma::uword j = 0; j < size; ++j) {
    const arma::uword c = column_bus(j);
    const arma::uword first = col_ptrs_[j];
    arma::uword e = first;
    for (arma::uword k = Ybus.col_ptrs[c]; k < Ybus.col_ptrs[c + 1]; ++k) {
      const arma::uword r = Ybus.row_indices[k];
      const std::uint32_t source = static_cast<std::uint32_t>(k << 2) | (r == c ? 2u : 0u);
      if (pos_pvpq[r] != kNoEntry) {
        rows[e] = pos_pvpq[r];
        codes[e++] = source;
      }
      if (pos_pq[r] != kNoEntry) {
        rows[e] = npvpq_ + pos_pq[r];
        codes[e++] = source | 1u;
      }
    }
    // Rows ascending: an insertion sort, as a column holds a few entries per branch at its bus.
    for (arma::uword i = first + 1; i < e; ++i) {
      const arma::uword row = rows[i];
      const std::uint32_t code = codes[i];
      arma::uword p = i;
      for (; p > first && rows[p - 1] > row; --p) {
        rows[p] = rows[p - 1];
        codes[p] = codes[p - 1];
      }
      rows[p] = row;
      codes[p] = code;
    }
  }
  entry_parts_.resize(entries);
  diagonal_entries_.clear();
  diagonal_columns_.clear();
  // At most a P and a Q row of each column lie on the diagonal of Ybus.
  diagonal_entries_.reserve(2 * size);
  diagonal_columns_.reserve(2 * size);
  for (arma::uword j = 0; j < size; ++j) {
    const bool angle = j < npvpq_;
    for (arma::uword e = col_ptrs_[j]; e < col_ptrs_[j + 1]; ++e) {
      const std::uint32_t code = codes[e];
      const bool q_row = (code & 1u) != 0;
      // Off the diagonal an angle column takes (Im w, -Re w), a magnitude column (Re w, Im w) / Vm.
      entry_parts_[e] = 2 * (code >> 2) + (angle != q_row ? 1u : 0u) + (angle && q_row ? kFlipSign : 0u);
      if (code & 2u) {
        diagonal_entries_.push_back(static_cast<std::uint32_t>(e));
        diagonal_columns_.push_back(static_cast<std::uint32_t>(j));
      }
    }
  }
  ybus_col_ptrs_ = arma::uvec(Ybus.col_ptrs, n + 1);
  ybus_rows_ = arma::uvec(Ybus.row_indices, Ybus.n_nonzero);
  pq_ = pq;
  pvpq_ = pvpq;
  values_.zeros(entries);
}

namespace {

bool sameEntries(const arma::uvec& kept, const arma::uword* values, arma::uword n) {
  return kept.n_elem == n && std::equal(values, values + n, kept.begin());
}

}  // namespace

void AcJacobian::keepOrSetPattern(const arma::sp_cx_mat& Ybus, const arma::uvec& pq, const arma::uvec& pvpq) {
  Ybus.sync();
  const bool same = Ybus.n_rows == Ybus.n_cols && sameEntries(ybus_col_ptrs_, Ybus.col_ptrs, Ybus.n_cols + 1) &&
                    sameEntries(ybus_rows_, Ybus.row_indices, Ybus.n_nonzero) &&
                    sameEntries(pq_, pq.memptr(), pq.n_elem) && sameEntries(pvpq_, pvpq.memptr(), pvpq.n_elem);
  if (!same) setPattern(Ybus, pq, pvpq);
}

void AcJacobian::update(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm) {
  Ybus.sync();
  if (Ybus.n_nonzero != ybus_nonzeros_) {
    throw std::invalid_argument("Jacobian: Ybus does not have the pattern of the Jacobian");
  }
  products_.set_size(Ybus.n_nonzero);
  power_.set_size(Ybus.n_cols);
  busPowerProducts(Ybus, V, products_.memptr(), power_.memptr());
  const double* parts = reinterpret_cast<const double*>(products_.memptr());
  const std::uint32_t* source = entry_parts_.data();
  double* values = values_.memptr();
  // Angle columns (the first npvpq) take dS/dVa, magnitude columns dS/dVm; P rows the real, Q
  // rows the imaginary part. Every entry is first filled as off the diagonal, without a branch
  // (the negation a flip of the sign bit, as the compiler's own), and the diagonal ones again.
  const arma::uword angle_end = col_ptrs_[npvpq_];
  for (arma::uword e = 0; e < angle_end; ++e) {
    const std::uint32_t part = source[e];
    const std::uint64_t sign = std::uint64_t(part >> 31) << 63;
    values[e] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(parts[part & ~kFlipSign]) ^ sign);
  }
  const arma::uword size = this->size();
  inverse_vm_.set_size(size - npvpq_);
  for (arma::uword j = npvpq_; j < size; ++j) {
    const double inverse_vm = 1.0 / Vm[pq_[j - npvpq_]];
    inverse_vm_[j - npvpq_] = inverse_vm;
    for (arma::uword e = col_ptrs_[j]; e < col_ptrs_[j + 1]; ++e) values[e] = parts[source[e]] * inverse_vm;
  }
  const arma::cx_double* w = products_.memptr();
  const arma::cx_double* S = power_.memptr();
  const std::uint32_t* codes = entry_codes_.data();
  for (std::size_t d = 0; d < diagonal_entries_.size(); ++d) {
    const arma::uword e = diagonal_entries_[d];
    const arma::uword j = diagonal_columns_[d];
    const std::uint32_t code = codes[e];
    const bool angle = j < npvpq_;
    const arma::uword c = angle ? pvpq_[j] : pq_[j - npvpq_];
    constexpr bool kDiagonal = true;
    const arma::cx_double d_s = angle ? angleDerivative(w[code >> 2], kDiagonal, S[c])
                                      : magnitudeDerivative(w[code >> 2], kDiagonal, S[c], inverse_vm_[j - npvpq_]);
    values[e] = (code & 1u) ? d_s.imag() : d_s.real();
  }
}

template <typename Derivative>
void AcJacobian::subtractFromDiagonal(const Derivative& derivative) {
  const std::uint32_t* codes = entry_codes_.data();
  double* values = values_.memptr();
  for (std::size_t d = 0; d < diagonal_entries_.size(); ++d) {
    const arma::uword j = diagonal_columns_[d];
    const arma::cx_double slope = derivative(j, j < npvpq_ ? pvpq_[j] : pq_[j - npvpq_]);
    // A bus without such an injection keeps its entries bit for bit.
    if (slope == arma::cx_double(0.0, 0.0)) continue;
    const arma::uword e = diagonal_entries_[d];
    values[e] -= (codes[e] & 1u) ? slope.imag() : slope.real();
  }
}

void AcJacobian::subtractVoltageDependentInjections(const arma::cx_vec& I0, const arma::cx_vec& Y0,
                                                    const arma::vec& Vm) {
  if (I0.n_elem != Vm.n_elem || Y0.n_elem != Vm.n_elem) {
    throw std::invalid_argument("Jacobian: I0, Y0 and Vm of different lengths");
  }
  // Most grids have no such loads: a scan of the two columns is cheaper than a walk of the diagonal.
  const auto zero = [](const arma::cx_double& z) { return z.real() == 0.0 && z.imag() == 0.0; };
  if (std::all_of(I0.begin(), I0.end(), zero) && std::all_of(Y0.begin(), Y0.end(), zero)) return;
  subtractFromDiagonal([&](arma::uword j, arma::uword b) {
    // Sspec does not depend on the angles.
    return j < npvpq_ ? arma::cx_double(0.0, 0.0) : voltageDependentInjectionSlope(I0[b], Y0[b], Vm[b]);
  });
}

void AcJacobian::subtractCurrentPhasorInjections(const arma::cx_vec& I0, const arma::cx_vec& V,
                                                 const arma::vec& Vm) {
  if (I0.n_elem != Vm.n_elem || V.n_elem != Vm.n_elem) {
    throw std::invalid_argument("Jacobian: I0, V and Vm of different lengths");
  }
  subtractFromDiagonal([&](arma::uword j, arma::uword b) {
    const arma::cx_double s = V[b] * std::conj(I0[b]);
    return j < npvpq_ ? arma::cx_double(-s.imag(), s.real()) : s / Vm[b];
  });
}

void AcJacobian::setValues(const arma::vec& values) {
  if (values.n_elem != values_.n_elem) throw std::invalid_argument("Jacobian: values for another pattern");
  std::copy(values.begin(), values.end(), values_.begin());
}

arma::sp_mat buildJacobian(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                           const arma::uvec& pq, const arma::uvec& pvpq) {
  AcJacobian jacobian(Ybus, pq, pvpq);
  jacobian.update(Ybus, V, Vm);
  return jacobian.toSparse();
}

BranchEntries locateBranchEntries(const arma::sp_cx_mat& Y, const arma::uvec& F,
                                  const arma::uvec& T) {
  Y.sync();
  BranchEntries entries{std::vector<arma::uword>(Y.n_rows, kNoEntry),
                        std::vector<arma::uword>(Y.n_rows, kNoEntry)};
  if (F.n_elem != Y.n_rows || T.n_elem != Y.n_rows) {
    throw std::invalid_argument("branch derivatives: F and T need one entry per branch row");
  }
  for (arma::uword k = 0; k < F.n_elem; ++k) {
    if (F[k] >= Y.n_cols || T[k] >= Y.n_cols) {
      throw std::out_of_range("branch derivatives: bus index out of range");
    }
  }
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    for (arma::uword k = Y.col_ptrs[c]; k < Y.col_ptrs[c + 1]; ++k) {
      const arma::uword branch = Y.row_indices[k];
      if (c == F[branch]) {
        entries.from[branch] = k;
      } else if (c == T[branch]) {
        entries.to[branch] = k;
      }
    }
  }
  return entries;
}

BranchFlowDerivatives branchFlowDerivatives(arma::cx_double y_from, arma::cx_double y_to,
                                            arma::cx_double V_from, arma::cx_double V_to,
                                            bool from_end) {
  const arma::cx_double j(0.0, 1.0);
  const double vf = std::abs(V_from);
  const double vt = std::abs(V_to);
  const double theta = std::arg(V_from) - std::arg(V_to);
  BranchFlowDerivatives d;
  if (from_end) {
    const arma::cx_double rot = std::conj(y_to) * std::polar(1.0, theta);
    d.dVm_from = 2.0 * vf * std::conj(y_from) + vt * rot;
    d.dVm_to = vf * rot;
    d.dVa_from = j * vf * vt * rot;
  } else {
    const arma::cx_double rot = std::conj(y_from) * std::polar(1.0, -theta);
    d.dVm_from = vt * rot;
    d.dVm_to = 2.0 * vt * std::conj(y_to) + vf * rot;
    d.dVa_from = -j * vf * vt * rot;
  }
  d.dVa_to = -d.dVa_from;
  return d;
}

namespace {

// The end of the branches whose powers are derived.
enum class BranchEnd { From, To };

std::pair<arma::sp_cx_mat, arma::sp_cx_mat> calcBranchDerivatives(const arma::sp_cx_mat& Y,
                                                                  const arma::cx_vec& V,
                                                                  const arma::uvec& F,
                                                                  const arma::uvec& T,
                                                                  BranchEnd end) {
  const bool from_end = end == BranchEnd::From;
  const BranchEntries entries = locateBranchEntries(Y, F, T);
  arma::cx_vec dVm(Y.n_nonzero, arma::fill::zeros);
  arma::cx_vec dVa(Y.n_nonzero, arma::fill::zeros);
  for (arma::uword k = 0; k < Y.n_rows; ++k) {
    const arma::uword ef = entries.from[k];
    const arma::uword et = entries.to[k];
    const arma::cx_double y_f = ef == kNoEntry ? 0.0 : Y.values[ef];  // entry at the from bus
    const arma::cx_double y_t = et == kNoEntry ? 0.0 : Y.values[et];  // entry at the to bus
    const BranchFlowDerivatives d = branchFlowDerivatives(y_f, y_t, V[F[k]], V[T[k]], from_end);
    if (ef != kNoEntry) {
      dVm[ef] = d.dVm_from;
      dVa[ef] = d.dVa_from;
    }
    if (et != kNoEntry) {
      dVm[et] = d.dVm_to;
      dVa[et] = d.dVa_to;
    }
  }
  return {compressedColumnMatrix(Y.n_rows, Y.n_cols, Y.col_ptrs, Y.row_indices, dVm),
          compressedColumnMatrix(Y.n_rows, Y.n_cols, Y.col_ptrs, Y.row_indices, dVa)};
}

}  // namespace

std::pair<arma::sp_cx_mat, arma::sp_cx_mat> calcSfDerivatives(const arma::sp_cx_mat& Yf,
                                                              const arma::cx_vec& V,
                                                              const arma::uvec& F,
                                                              const arma::uvec& T) {
  return calcBranchDerivatives(Yf, V, F, T, BranchEnd::From);
}

std::pair<arma::sp_cx_mat, arma::sp_cx_mat> calcStDerivatives(const arma::sp_cx_mat& Yt,
                                                              const arma::cx_vec& V,
                                                              const arma::uvec& F,
                                                              const arma::uvec& T) {
  return calcBranchDerivatives(Yt, V, F, T, BranchEnd::To);
}

}  // namespace tarvik
