#include "power_flow/levenberg_marquardt_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/console.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_lu.h"

namespace tarvik {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kQControlThreshold = 0.01;

// The damped normal matrix H'H + lambda I in compressed-column form. Its pattern (with the full
// diagonal) is computed once per Jacobian pattern; H'H is refilled only when H changes, and the
// damping only touches the diagonal.
class NormalEquations {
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
    std::vector<arma::uword> next(row_ptrs_.begin(), row_ptrs_.end() - 1);
    for (arma::uword c = 0; c < n; ++c) {
      for (arma::uword e = h_cols[c]; e < h_cols[c + 1]; ++e) {
        const arma::uword slot = next[h_rows[e]]++;
        row_cols_[slot] = c;
        row_entries_[slot] = e;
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
    gram_.zeros(rows.size());
    values_.zeros(rows.size());
    work_.zeros(n);
  }

  // H'H from the current values of H.
  void updateGram(const AcJacobian& H) {
    const arma::uvec& h_cols = H.colPtrs();
    const arma::uvec& h_rows = H.rowIndices();
    const arma::vec& h = H.values();
    for (arma::uword j = 0; j < H.size(); ++j) {
      for (arma::uword e = h_cols[j]; e < h_cols[j + 1]; ++e) {
        const arma::uword k = h_rows[e];
        for (arma::uword p = row_ptrs_[k]; p < row_ptrs_[k + 1]; ++p) {
          work_[row_cols_[p]] += h[row_entries_[p]] * h[e];
        }
      }
      for (arma::uword q = col_ptrs_[j]; q < col_ptrs_[j + 1]; ++q) {
        gram_[q] = work_[row_indices_[q]];
        work_[row_indices_[q]] = 0.0;
      }
    }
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
    double largest = -kInf;
    for (const arma::uword q : diagonal_) largest = std::max(largest, gram_[q]);
    return largest;
  }

  // H'H + lambda I.
  void damp(double lambda) {
    values_ = gram_;
    for (const arma::uword q : diagonal_) values_[q] += lambda;
  }

  arma::uword size() const { return diagonal_.n_elem; }
  const arma::uvec& colPtrs() const { return col_ptrs_; }
  const arma::uvec& rowIndices() const { return row_indices_; }
  const arma::vec& values() const { return values_; }

 private:
  arma::uvec row_ptrs_;
  arma::uvec row_cols_;
  arma::uvec row_entries_;
  arma::uvec col_ptrs_;
  arma::uvec row_indices_;
  arma::uvec diagonal_;  // storage position of each diagonal entry
  arma::vec gram_;
  arma::vec values_;
  arma::vec work_;
};

}  // namespace

NumericPowerFlowResults solveLevenbergMarquardt(std::size_t nbus, std::size_t nbr, bool verbose,
                                                const AdmittanceMatrices& admittances,
                                                const arma::cx_vec& V0, arma::cx_vec Sbus,
                                                const arma::cx_vec& I0, const arma::cx_vec& Y0,
                                                const QLimits& q_limits, arma::uvec pv,
                                                arma::uvec pq, double tolerance,
                                                std::size_t max_iter,
                                                ReactivePowerControlMode control_q_mode) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  const bool control_q = control_q_mode != ReactivePowerControlMode::NoControl;
  requireNewtonInputs(nbus, Ybus, V0, Sbus, I0, Y0, pv, pq, q_limits, control_q);

  NumericPowerFlowResults results(nbus, nbr);
  results.tic();
  arma::uvec pvpq = arma::join_cols(pv, pq);
  if (!screenTrivialIsland(results, Ybus, Sbus, V0, pq.n_elem)) {
    results.toc();
    return results;
  }

  if (pvpq.is_empty()) {
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = Sbus;
  } else {
    arma::cx_vec& V = results.V;
    arma::vec Vm = arma::abs(V);
    arma::vec Va = arma::arg(V);
    arma::vec dVa(nbus, arma::fill::zeros);
    arma::vec dVm(nbus, arma::fill::zeros);

    PowerMismatch m(nbus);
    m.computePowers(Ybus, V, Vm, Sbus, I0, Y0);
    double norm_f = m.mismatch(pvpq, pq);  // reported as is when no iteration runs
    bool converged = false;

    AcJacobian H(Ybus, pq, pvpq);
    NormalEquations normal;
    normal.setPattern(H);
    RealSparseLu lu;
    bool has_pattern = false;
    bool update_jacobian = true;
    double f_prev = 1e9;
    double lambda = 0.0;
    double nu = 2.0;
    arma::vec dz, rhs, dx;

    while (results.iterations < max_iter) {
      if (verbose) {
        ConsoleText() << std::string(69, '=') << "\n"
                  << "LM Iteration " << results.iterations << "\n";
      }
      if (update_jacobian) {
        H.update(Ybus, V, Vm);
        normal.updateGram(H);
      }
      m.computePowers(Ybus, V, Vm, Sbus, I0, Y0);
      m.mismatch(pvpq, pq);
      dz = m.f;
      NormalEquations::transposeTimes(H, dz, rhs);
      if (results.iterations == 0) lambda = 1e-3 * normal.largestDiagonal();
      normal.damp(lambda);

      bool solved = has_pattern
                        ? lu.refactorise(normal.values().memptr())
                        : lu.factorise(normal.size(), normal.colPtrs().memptr(),
                                       normal.rowIndices().memptr(), normal.values().memptr());
      has_pattern = true;
      dx = rhs;
      solved = solved && lu.solve(dx.memptr());
      if (!solved) {
        norm_f = kInf;
        converged = false;
        break;
      }

      // Gain ratio of the objective between the starts of the previous and this iteration.
      const double f = 0.5 * arma::dot(dz, dz);
      const double val = arma::dot(dx, lambda * dx + rhs);
      const double rho = val > 0.0 ? (f_prev - f) / (0.5 * val) : -1.0;
      if (rho >= 0.0) {
        const double t = 2.0 * rho - 1.0;
        lambda *= std::max(1.0 / 3.0, 1.0 - t * t * t);
        nu = 2.0;
        update_jacobian = true;
        unpackStep(dx, dVa, dVm, pq, pvpq);
        Vm -= dVm;
        Va -= dVa;
        for (arma::uword i = 0; i < nbus; ++i) V[i] = phasor(Vm[i], Va[i]);
      } else {
        lambda *= nu;
        nu *= 2.0;
        update_jacobian = false;
      }
      f_prev = f;

      m.computePowers(Ybus, V, Vm, Sbus, I0, Y0);
      norm_f = m.mismatch(pvpq, pq);
      if (verbose) ConsoleText() << "error: " << norm_f << "\n";

      if (control_q && norm_f < kQControlThreshold && !pv.is_empty()) {
        if (controlQLimits(m.Scalc, m.Sspec, Sbus, pv, pq, pvpq, q_limits) > 0) {
          m.computeSpecified(Sbus, I0, Y0, Vm);
          norm_f = m.mismatch(pvpq, pq);
          update_jacobian = true;
          H.setPattern(Ybus, pq, pvpq);
          normal.setPattern(H);
          has_pattern = false;
        }
      }
      converged = norm_f <= tolerance;
      ++results.iterations;
      if (converged) break;
    }
    results.Scalc = m.Scalc;
    results.converged = converged;
    results.norm_f = (!converged && !std::isfinite(norm_f)) ? kInf : norm_f;
  }

  results.toc();
  results.solver = LM;
  return results;
}

}  // namespace tarvik
