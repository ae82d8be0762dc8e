// Holomorphic embedding load flow.
//
//   embedding  Yred U(s) = Ys (1 + s (Vslack - 1)) + s (conj(S) X(s) - Ysh U(s)) over the
//              non-slack buses, Yred = Yseries(ns, ns), Ys = -Yseries(ns, vd) (Ys 1 its row sums);
//              U(s) = sum_c U[c] s^c and X(s) = 1 / conj(U(s*)) = sum_c X[c] s^c; at a PV bus S = P + j Q(s)
//              and U conj(U) = |U[0]|^2 + s (W - |U[0]|^2), W its set magnitude squared
//   order 0    the grid without load fed by the slack buses: Yred U[0] = Ys 1 (or Ys Vslack when
//              the embedding starts at the slack voltages, which then stay fixed)
//   order c    Yred U[c] = conj(S) X[c-1] - Ysh U[c-1] at PQ buses, P X[c-1] - j sum_i X[i] Q[c-1-i]
//              - Ysh U[c-1] at PV buses with the row Re sum_i U[i] conj(U[c-i]) = 0, the slack step
//              Ys (Vslack - 1) added at order 1; X[c] = -sum_{i>=1} conj(U[i]) X[c-i] / conj(U[0]);
//              one real system of size 2n + npv for every order from 1 on, factorised once
//   voltages   V(no_slack) = sum_c U[c], the series at s = 1; the error is the AC mismatch at V

#include "power_flow/helm_solver.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/allocation.h"
#include "numeric/simulation_indices.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_blocks.h"
#include "run/sparse_lu.h"

namespace tarvik {

namespace {

constexpr arma::uword kNone = ~arma::uword(0);

void requireSeriesLength(std::size_t max_iter) {
  if (max_iter < 2) {
    throw std::invalid_argument("HELM needs max_iter of at least 2 (orders 0 and 1)");
  }
}

// Reduced position (place in no_slack) of every listed bus.
arma::uvec reducedPositions(const arma::uvec& buses, const std::vector<arma::uword>& position) {
  arma::uvec reduced(buses.n_elem);
  for (arma::uword k = 0; k < buses.n_elem; ++k) {
    reduced[k] = position[buses[k]];
    if (reduced[k] == kNone) {
      throw std::invalid_argument("HELM: pq and pv must list buses of no_slack");
    }
  }
  return reduced;
}

// The real system of orders 1 and up, square of size 2n + npv:
//   [ G  -B  XIM ]   rows: real part of Yred U(c)
//   [ B   G  XRE ]         imaginary part
//   [ VRE VIM 0  ]         PV magnitude condition
// built column by column in compressed-column form, zeros not stored.
arma::sp_mat buildSystem(const arma::sp_cx_mat& Yred, const arma::cx_mat& U, const arma::cx_mat& X,
                         const arma::uvec& pv_, const std::vector<arma::uword>& pv_place) {
  const arma::uword n = Yred.n_cols;
  const arma::uword npv = pv_.n_elem;
  const arma::uword size = 2 * n + npv;
  arma::uvec col_ptrs(size + 1);
  std::vector<arma::uword> rows;
  std::vector<double> values;
  rows.reserve(4 * Yred.n_nonzero + 4 * npv);
  values.reserve(rows.capacity());
  auto add = [&](arma::uword row, double value) {
    if (value == 0.0) return;
    rows.push_back(row);
    values.push_back(value);
  };
  col_ptrs[0] = 0;
  for (int half = 0; half < 2; ++half) {  // real parts of U, then imaginary parts
    for (arma::uword l = 0; l < n; ++l) {
      for (arma::uword k = Yred.col_ptrs[l]; k < Yred.col_ptrs[l + 1]; ++k) {
        const arma::cx_double y = Yred.values[k];
        add(Yred.row_indices[k], half == 0 ? y.real() : -y.imag());
      }
      for (arma::uword k = Yred.col_ptrs[l]; k < Yred.col_ptrs[l + 1]; ++k) {
        const arma::cx_double y = Yred.values[k];
        add(n + Yred.row_indices[k], half == 0 ? y.imag() : y.real());
      }
      if (pv_place[l] != kNone) {
        add(2 * n + pv_place[l], 2.0 * (half == 0 ? U(0, l).real() : U(0, l).imag()));
      }
      col_ptrs[half * n + l + 1] = rows.size();
    }
  }
  for (arma::uword k = 0; k < npv; ++k) {
    const arma::uword l = pv_[k];
    add(l, -X(0, l).imag());
    add(n + l, X(0, l).real());
    col_ptrs[2 * n + k + 1] = rows.size();
  }
  return arma::sp_mat(arma::uvec(rows), col_ptrs, arma::vec(values), size, size);
}

}  // namespace

HelmSeries helmCore(const HelmEmbedding& embedding, std::size_t max_iter, HelmStartFailure on_start_failure,
                    HelmStart start) {
  const SimulationIndices& si = embedding.indices;
  requireSeriesLength(max_iter);
  const arma::uword nbus = embedding.V0.n_elem;
  requireSquare(embedding.Yseries.n_rows, embedding.Yseries.n_cols, nbus, "Yseries");
  requireBusColumns(nbus, {{embedding.Sbus.n_elem, "Sbus"}, {embedding.Yshunt.n_elem, "Yshunt"}});
  requireBusLists(nbus, {{&si.pq, "pq"}, {&si.pv, "pv"}, {&si.vd, "vd"}, {&si.no_slack, "no_slack"}});

  const arma::uword n = si.no_slack.n_elem;
  requireAllocatable({3, max_iter, n}, sizeof(arma::cx_double), "HELM series (3 x max_iter x buses)");
  HelmSeries series;
  series.U.zeros(max_iter, n);
  series.X.zeros(max_iter, n);
  series.Q.zeros(max_iter, n);
  if (embedding.Yseries.n_cols < 2 || n == 0) return series;

  std::vector<arma::uword> position(nbus, kNone);
  for (arma::uword l = 0; l < n; ++l) position[si.no_slack[l]] = l;
  const arma::uvec pq_ = reducedPositions(si.pq, position);
  const arma::uvec pv_ = reducedPositions(si.pv, position);
  std::vector<arma::uword> pv_place(n, kNone);
  std::vector<bool> listed(n, false);
  for (arma::uword k = 0; k < pv_.n_elem; ++k) pv_place[pv_[k]] = k;
  for (const arma::uword l : pq_) listed[l] = true;
  for (const arma::uword l : pv_) listed[l] = true;
  if (pq_.n_elem + pv_.n_elem != n || std::find(listed.begin(), listed.end(), false) != listed.end()) {
    throw std::invalid_argument("HELM: pq and pv must list every bus of no_slack once");
  }
  const arma::uword npv = pv_.n_elem;

  const arma::sp_cx_mat Yred = extractSubmatrix(embedding.Yseries, si.no_slack, si.no_slack);
  const arma::sp_cx_mat Yslack = -extractSubmatrix(embedding.Yseries, si.no_slack, si.vd);
  arma::cx_vec Vsl(si.vd.n_elem);
  for (arma::uword k = 0; k < si.vd.n_elem; ++k) Vsl[k] = embedding.V0[si.vd[k]];
  const arma::cx_vec Iinj = Yslack * Vsl;
  const arma::cx_vec s = arma::cx_vec(arma::sum(Yslack, 1));
  arma::vec P(n), W(n);
  arma::cx_vec S_conj(n), Ysh(n);
  for (arma::uword l = 0; l < n; ++l) {
    const arma::uword b = si.no_slack[l];
    P[l] = embedding.Sbus[b].real();
    S_conj[l] = std::conj(embedding.Sbus[b]);
    Ysh[l] = embedding.Yshunt[b];
    W[l] = std::norm(embedding.V0[b]);
  }

  arma::cx_mat& U = series.U;
  arma::cx_mat& X = series.X;
  arma::cx_mat& Q = series.Q;

  // Order 0: the grid without load, fed by the slack buses at unit voltage or at their own.
  const bool from_slack = start == HelmStart::SlackVoltage;
  ComplexSparseLu start_lu;
  arma::cx_vec u;
  if (!start_lu.factorise(Yred) || !start_lu.solve(from_slack ? Iinj : s, u)) {
    if (on_start_failure == HelmStartFailure::Throw) {
      throw std::runtime_error("spsolve(): solution not found");
    }
    series.start_solved = false;
    return series;
  }
  for (arma::uword l = 0; l < n; ++l) {
    U(0, l) = u[l];
    X(0, l) = 1.0 / std::conj(u[l]);
  }

  RealSparseLu lu;
  if (!lu.factorise(buildSystem(Yred, U, X, pv_, pv_place))) return series;

  const arma::uword size = 2 * n + npv;
  arma::vec rhs(size);
  const arma::cx_double j(0.0, 1.0);
  // Fills rhs from the complex right-hand side c_l of every bus and the PV conditions w_k.
  auto solveOrder = [&](auto&& c_of, auto&& w_of) {
    for (arma::uword l = 0; l < n; ++l) {
      const arma::cx_double c = c_of(l);
      rhs[l] = c.real();
      rhs[n + l] = c.imag();
    }
    for (arma::uword k = 0; k < npv; ++k) rhs[2 * n + k] = w_of(pv_[k]);
    return lu.solve(rhs.memptr());
  };

  // Order 1.
  const bool solved = solveOrder(
      [&](arma::uword l) {
        const arma::cx_double load = pv_place[l] == kNone ? S_conj[l] : arma::cx_double(P[l], 0.0);
        const arma::cx_double slack_step = from_slack ? arma::cx_double(0.0, 0.0) : Iinj[l] - s[l];
        return slack_step + load * X(0, l) - Ysh[l] * U(0, l);
      },
      // The magnitude condition U conj(U) = |U0|^2 + s (W - |U0|^2) puts |V|^2 = W at s = 1.
      [&](arma::uword l) { return W[l] - std::norm(U(0, l)); });
  if (!solved) return series;
  for (arma::uword l = 0; l < n; ++l) {
    U(1, l) = arma::cx_double(rhs[l], rhs[n + l]);
    X(1, l) = -X(0, l) * std::conj(U(1, l)) / std::conj(U(0, l));
  }
  for (arma::uword k = 0; k < npv; ++k) Q(0, pv_[k]) = rhs[2 * n + k];
  series.count = 1;

  // Orders 2 and up reuse the factorisation.
  for (arma::uword c = 2; c < max_iter; ++c) {
    const bool ok = solveOrder(
        [&](arma::uword l) {
          if (pv_place[l] == kNone) return S_conj[l] * X(c - 1, l) - Ysh[l] * U(c - 1, l);
          arma::cx_double xq(0.0, 0.0);
          for (arma::uword i = 1; i < c; ++i) xq += X(i, l) * Q(c - 1 - i, l);
          return P[l] * X(c - 1, l) - j * xq - Ysh[l] * U(c - 1, l);
        },
        [&](arma::uword l) {
          arma::cx_double uu(0.0, 0.0);
          for (arma::uword i = 1; i < c; ++i) uu += U(i, l) * std::conj(U(c - i, l));
          return -uu.real();
        });
    ++series.count;
    if (!ok) break;
    for (arma::uword l = 0; l < n; ++l) {
      U(c, l) = arma::cx_double(rhs[l], rhs[n + l]);
      arma::cx_double ux(0.0, 0.0);
      for (arma::uword i = 1; i <= c; ++i) ux += std::conj(U(i, l)) * X(c - i, l);
      X(c, l) = -ux / std::conj(U(0, l));
    }
    for (arma::uword k = 0; k < npv; ++k) Q(c - 1, pv_[k]) = rhs[2 * n + k];
  }
  return series;
}

NumericPowerFlowResults solveHelm(const SolverIsland& island, const arma::sp_cx_mat& Yseries,
                                  const arma::cx_vec& Yshunt, double tolerance, std::size_t max_iter) {
  const SimulationIndices& si = island.indices;
  requireSeriesLength(max_iter);
  requireSquare(island.Ybus.n_rows, island.Ybus.n_cols, island.nbus, "Ybus");
  requireSize(island.V0.n_elem, island.nbus, "V0");

  NumericPowerFlowResults results(island.nbus, island.nbr);
  results.tic();
  results.V = island.V0;
  if (Yseries.n_cols < 2) {
    requireSize(island.Sbus.n_elem, island.nbus, "Sbus");
    results.Scalc = island.Sbus;
    results.converged = true;
    results.norm_f = 0.0;
  } else {
    const HelmSeries series =
        helmCore({.Yseries = Yseries, .Yshunt = Yshunt, .V0 = island.V0, .Sbus = island.Sbus, .indices = si},
                 max_iter, HelmStartFailure::Report);
    if (series.start_solved) {
      const arma::cx_rowvec sums = arma::sum(series.U, 0);
      for (arma::uword l = 0; l < si.no_slack.n_elem; ++l) results.V[si.no_slack[l]] = sums[l];
    }
    results.Scalc = calcPower(island.Ybus, results.V);
    results.iterations = series.count;
    if (series.start_solved) {
      const arma::vec f = calcFx(results.Scalc, island.Sbus, si.no_slack, si.pq);
      results.norm_f = infinityNorm(f.memptr(), f.n_elem);
      results.converged = results.norm_f < tolerance;
    }
    if (!series.start_solved || results.norm_f != results.norm_f) {
      results.converged = false;
      results.norm_f = std::numeric_limits<double>::infinity();
    }
  }
  results.toc();
  results.solver = SolverType::HELM;
  return results;
}

}  // namespace tarvik
