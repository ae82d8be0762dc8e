// Levenberg-Marquardt power flow: damped least squares on the polar power-flow equations.
//
//   unknowns    x = [Va(pvpq); Vm(pq)]; mismatch dz = f(x) = [Re(Scalc - Sspec)(pvpq); Im(Scalc - Sspec)(pq)]
//   objective   F(x) = |dz|^2 / 2, H = df/dx the polar Jacobian of solveNr
//   step        (H'H + lambda I) dx = H' dz, x <- x - dx when accepted; the damped normal matrix is
//               positive definite, so L D L' solves it (an LU where round-off leaves it indefinite)
//   gain ratio  rho = (F_prev - F) / (dx' (lambda dx + H' dz) / 2), F and F_prev the objective at
//               the starts of this and the previous pass (F_prev = 1e9 before the first); rho = -1
//               when the predicted decrease is not positive
//   damping     lambda_0 = 1e-3 max diag(H'H); rho >= 0: accepted, lambda *= max(1/3, 1 - (2 rho - 1)^3),
//               nu = 2; rho < 0: rejected (x and H kept), lambda *= nu, nu *= 2
//
// The iteration around the step (convergence, reactive limits, failures) is solveNewton's.

#include "power_flow/levenberg_marquardt_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/compressed_column.h"
#include "power_flow/newton_iteration.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "run/sparse_ldlt.h"

namespace tarvik {

namespace {

constexpr double kLmInf = std::numeric_limits<double>::infinity();

// The first damping, relative to the largest diagonal entry of H'H.
constexpr double kInitialDamping = 1e-3;
// The objective before the first pass: a first step that predicts a decrease is accepted unless
// the objective at the start is larger.
constexpr double kObjectiveBeforeFirstPass = 1e9;
// The growth of the damping after a rejected step, doubled at each rejection in a row.
constexpr double kDampingGrowth = 2.0;
// The damping never falls by more than this factor after an accepted step.
constexpr double kLeastDampingFactor = 1.0 / 3.0;

// The damped normal matrix H'H + lambda I in compressed-column form. Its pattern (with the full
// diagonal) is computed once per Jacobian pattern; H'H is refilled only when H changes, and the
// damping only touches the diagonal.
class NormalEquations : public SquareCompressedColumn {
 public:
  void setPattern(const AcJacobian& H) {
    const arma::uword n = H.size();
    const arma::uvec& h_cols = H.colPtrs();
    const arma::uvec& h_rows = H.rowIndices();
    // Rows of H: the columns and storage positions of their entries.
    row_ptrs_.zeros(n + 1);
    for (arma::uword e = 0; e < H.nonZeros(); ++e) ++row_ptrs_[h_rows[e] + 1];
    for (arma::uword r = 0; r < n; ++r) row_ptrs_[r + 1] += row_ptrs_[r];
    row_cols_.set_size(H.nonZeros());
    row_entries_.set_size(H.nonZeros());
    entry_slots_.set_size(H.nonZeros());
    std::vector<arma::uword> next(row_ptrs_.begin(), row_ptrs_.end() - 1);
    for (arma::uword c = 0; c < n; ++c) {
      for (arma::uword e = h_cols[c]; e < h_cols[c + 1]; ++e) {
        const arma::uword slot = next[h_rows[e]]++;
        row_cols_[slot] = c;
        row_entries_[slot] = e;
        entry_slots_[e] = slot;
      }
    }
    // Column j of H'H has a row i wherever columns i and j of H share a row.
    std::vector<arma::uword> marker(n, ~arma::uword(0));
    std::vector<arma::uword> rows;
    col_ptrs_.set_size(n + 1);
    col_ptrs_[0] = 0;
    diagonal_.set_size(n);
    for (arma::uword j = 0; j < n; ++j) {
      const std::size_t begin = rows.size();
      marker[j] = j;
      rows.push_back(j);
      for (arma::uword e = h_cols[j]; e < h_cols[j + 1]; ++e) {
        const arma::uword k = h_rows[e];
        for (arma::uword p = row_ptrs_[k]; p < row_ptrs_[k + 1]; ++p) {
          const arma::uword i = row_cols_[p];
          if (marker[i] != j) {
            marker[i] = j;
            rows.push_back(i);
          }
        }
      }
      std::sort(rows.begin() + static_cast<std::ptrdiff_t>(begin), rows.end());
      col_ptrs_[j + 1] = rows.size();
      diagonal_[j] = std::lower_bound(rows.begin() + static_cast<std::ptrdiff_t>(begin), rows.end(), j) -
                     rows.begin();
    }
    row_indices_ = arma::uvec(rows);
    // Each entry above the diagonal, (i, j) with i < j, and the entry (j, i) below it.
    upper_.clear();
    mirror_.clear();
    for (arma::uword j = 0; j < n; ++j) {
      for (arma::uword q = col_ptrs_[j]; q < diagonal_[j]; ++q) {
        const arma::uword i = row_indices_[q];
        const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(col_ptrs_[i]);
        const auto end = rows.begin() + static_cast<std::ptrdiff_t>(col_ptrs_[i + 1]);
        upper_.push_back(q);
        mirror_.push_back(static_cast<arma::uword>(std::lower_bound(begin, end, j) - rows.begin()));
      }
    }
    gram_.zeros(rows.size());
    values_.zeros(rows.size());
    work_.zeros(n);
  }

  // H'H from the current values of H. The entries on and below the diagonal are summed (entry
  // (i, j) over the rows k that columns i and j of H share, in ascending k); each one above is the
  // one below it, which is the same sum of the same products in the same order.
  void updateGram(const AcJacobian& H) {
    const arma::uvec& h_cols = H.colPtrs();
    const arma::uvec& h_rows = H.rowIndices();
    const arma::vec& h = H.values();
    for (arma::uword j = 0; j < H.size(); ++j) {
      for (arma::uword e = h_cols[j]; e < h_cols[j + 1]; ++e) {
        // Row k of H from column j on: its entries in the columns i >= j.
        const arma::uword k = h_rows[e];
        for (arma::uword p = entry_slots_[e]; p < row_ptrs_[k + 1]; ++p) {
          work_[row_cols_[p]] += h[row_entries_[p]] * h[e];
        }
      }
      for (arma::uword q = diagonal_[j]; q < col_ptrs_[j + 1]; ++q) {
        gram_[q] = work_[row_indices_[q]];
        work_[row_indices_[q]] = 0.0;
      }
    }
    for (std::size_t u = 0; u < upper_.size(); ++u) gram_[upper_[u]] = gram_[mirror_[u]];
  }

  // out = H' z.
  static void transposeTimes(const AcJacobian& H, const arma::vec& z, arma::vec& out) {
    const arma::uvec& h_cols = H.colPtrs();
    const arma::uvec& h_rows = H.rowIndices();
    const arma::vec& h = H.values();
    out.set_size(H.size());
    for (arma::uword j = 0; j < H.size(); ++j) {
      double sum = 0.0;
      for (arma::uword e = h_cols[j]; e < h_cols[j + 1]; ++e) sum += h[e] * z[h_rows[e]];
      out[j] = sum;
    }
  }

  double largestDiagonal() const {
    double largest = -kLmInf;
    for (const arma::uword q : diagonal_) largest = std::max(largest, gram_[q]);
    return largest;
  }

  // H'H + lambda I.
  void damp(double lambda) {
    values_ = gram_;
    for (const arma::uword q : diagonal_) values_[q] += lambda;
  }

 private:
  arma::uvec row_ptrs_;
  arma::uvec row_cols_;
  arma::uvec row_entries_;
  arma::uvec entry_slots_;  // per entry of H: its position among its row's entries
  arma::uvec diagonal_;  // storage position of each diagonal entry
  std::vector<arma::uword> upper_, mirror_;  // positions above the diagonal, and below it
  arma::vec gram_;
  arma::vec work_;
};

class LevenbergMarquardt : public PolarIterate {
 public:
  static constexpr NewtonTraits kTraits{.solver = SolverType::LM, .tests_start_point = false, .counts_unsolved_pass = false};

  using PolarIterate::PolarIterate;

  // Reported as is when no iteration runs.
  double start(const NumericPowerFlowResults& results) {
    const double error = startAt(results.V);
    H_.setPattern(island_.Ybus, pq_, pvpq_);
    normal_.setPattern(H_);
    ldlt_.forget();
    return error;
  }

  NewtonStep step(std::size_t pass, double& error) {
    if (verbose_) {
      ConsoleText() << std::string(69, '=') << "\n"
                    << "LM Iteration " << pass << "\n";
    }
    if (update_jacobian_) {
      H_.update(island_.Ybus, V_, Vm_);
      H_.subtractVoltageDependentInjections(island_.I0, island_.Y0, Vm_);
      normal_.updateGram(H_);
    }
    measure();
    dz_ = m_.f;
    NormalEquations::transposeTimes(H_, dz_, rhs_);
    if (pass == 0) lambda_ = kInitialDamping * normal_.largestDiagonal();
    normal_.damp(lambda_);
    if (!solveDamped()) return NewtonStep::Unsolved;

    // Gain ratio of the objective between the starts of the previous and this iteration.
    const double f = 0.5 * arma::dot(dz_, dz_);
    const double val = arma::dot(dx_, lambda_ * dx_ + rhs_);
    const double rho = val > 0.0 ? (f_prev_ - f) / (0.5 * val) : -1.0;
    if (rho >= 0.0) {
      const double t = 2.0 * rho - 1.0;
      lambda_ *= std::max(kLeastDampingFactor, 1.0 - t * t * t);
      nu_ = kDampingGrowth;
      update_jacobian_ = true;
      unpackStep(dx_, dVa_, dVm_, pq_, pvpq_);
      Vm_ -= dVm_;
      Va_ -= dVa_;
      for (arma::uword i = 0; i < island_.nbus; ++i) V_[i] = phasor(Vm_[i], Va_[i]);
    } else {
      lambda_ *= nu_;
      nu_ *= 2.0;
      update_jacobian_ = false;
    }
    f_prev_ = f;

    error = measure();
    if (verbose_) ConsoleText() << "error: " << error << "\n";
    return NewtonStep::Taken;
  }

  double afterBusSwitch(bool moved) {
    const double error = measureSpecified(moved);
    update_jacobian_ = true;
    H_.setPattern(island_.Ybus, pq_, pvpq_);
    normal_.setPattern(H_);
    ldlt_.forget();
    system_.newPattern();
    return error;
  }

 private:
  // dx from the damped normal equations: False when neither factorisation gives a finite dx.
  bool solveDamped() {
    if (!ldlt_.analysed()) ldlt_.analyse(normal_.size(), normal_.colPtrs().memptr(), normal_.rowIndices().memptr());
    if (ldlt_.factorise(normal_.values().memptr())) {
      dx_ = rhs_;  // same size from pass to pass: no allocation
      ldlt_.solve(dx_.memptr());
      if (dx_.is_finite()) return true;
    }
    return system_.solve(normal_, rhs_, dx_);
  }

  AcJacobian H_;
  NormalEquations normal_;
  SparseLdlt ldlt_;
  NewtonLinearSystem system_;
  bool update_jacobian_ = true;
  double f_prev_ = kObjectiveBeforeFirstPass;
  double lambda_ = 0.0;
  double nu_ = kDampingGrowth;
  arma::vec dz_, rhs_, dx_;
};

}  // namespace

NumericPowerFlowResults solveLevenbergMarquardt(NewtonIsland island, arma::uvec pv, arma::uvec pq,
                                                const NewtonSettings& settings) {
  LevenbergMarquardt method(island, pv, pq, settings);
  return solveNewton(method, island, settings);
}

}  // namespace tarvik
