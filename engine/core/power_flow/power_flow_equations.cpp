// The power-flow equations of an island, per unit:
//   Scalc = V .* conj(Ybus V)                                  (calcPower)
//   Sspec = S0 + conj(I0 + Y0 .* Vm) .* Vm                      (calcZipModel: constant power,
//                                                                current and admittance parts)
//   f = [Re(Scalc - Sspec)(pvpq); Im(Scalc - Sspec)(pq)]        (calcFx), error |f|_inf (calcFxError)
// and the AC/DC mismatch with the branch set points (calcFxAcDc).

#include "power_flow/power_flow_equations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numeric/branch_data.h"
#include "numeric/simulation_indices.h"
#include "power_flow/complex_product.h"
#include "power_flow/compressed_column.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/sparse_blocks.h"

namespace tarvik {

namespace {

// Y x accumulated column by column, as a sparse times dense product does, with product `multiply`.
template <typename Multiply>
void accumulateProduct(const arma::sp_cx_mat& Y, const arma::cx_vec& x, arma::cx_double* out, Multiply multiply) {
  // The loop below only adds, so `out` must start at zero, and a row without stored entries ends
  // as 0. `out` must already have room for Y.n_rows values and must not overlap `x`, which is read
  // after this fill.
  std::fill(out, out + Y.n_rows, arma::cx_double(0.0, 0.0));
  const arma::uword* col_ptrs = Y.col_ptrs;
  const arma::uword* rows = Y.row_indices;
  const arma::cx_double* values = Y.values;
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    const arma::cx_double v = x[c];
    for (arma::uword k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) out[rows[k]] += multiply(values[k], v);
  }
}

// A row with NaN in just one part does not count and keeps its first sum. Addition never removes a
// NaN, so testing the finished sums is enough and the products need no test of their own.
bool bothNan(arma::cx_double z) { return std::isnan(z.real()) && std::isnan(z.imag()); }

}  // namespace

void multiplyInto(const arma::sp_cx_mat& Y, const arma::cx_vec& x, arma::cx_vec& out) {
  // Armadillo can hold recent element writes in a cache beside the compressed columns. The product
  // reads the raw arrays, so pending writes must be merged into them first.
  Y.sync();
  if (Y.n_cols != x.n_elem) throw std::invalid_argument("multiply: the matrix and the vector differ in size");
  // A vector that already has this length keeps its memory, which lets iterations reuse it. `out`
  // must be a different vector from `x`, or clearing it would wipe the input.
  out.set_size(Y.n_rows);
  arma::cx_double* y = out.memptr();
  accumulateProduct(Y, x, y, times);
  // A product NaN in both parts leaves its row NaN in both parts; only such a product could differ
  // from the full complex product, so only then is the sum formed again with that.
  if (std::any_of(y, y + Y.n_rows, bothNan)) {
    accumulateProduct(Y, x, y, [](arma::cx_double a, arma::cx_double b) { return a * b; });
  }
}

arma::cx_vec multiply(const arma::sp_cx_mat& Y, const arma::cx_vec& x) {
  arma::cx_vec out;
  multiplyInto(Y, x, out);
  return out;
}

void calcPowerInto(const arma::sp_cx_mat& Y, const arma::cx_vec& V, arma::cx_vec& I, arma::cx_vec& S) {
  if (Y.n_rows != V.n_elem) throw std::invalid_argument("calcPower: Y and V differ in size");
  multiplyInto(Y, V, I);
  S.set_size(V.n_elem);
  // The conjugate makes a lagging current give positive reactive power: V = 1 and I = 0.5 - 0.2j
  // give S = 0.5 + 0.2j.
  for (arma::uword i = 0; i < V.n_elem; ++i) S[i] = V[i] * std::conj(I[i]);
}

arma::cx_vec calcPower(const arma::sp_cx_mat& Y, const arma::cx_vec& V) {
  arma::cx_vec I;
  arma::cx_vec S;
  calcPowerInto(Y, V, I, S);
  return S;
}

void calcZipModelInto(const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0, const arma::vec& Vm,
                      arma::cx_vec& S) {
  if (I0.n_elem != S0.n_elem || Y0.n_elem != S0.n_elem || Vm.n_elem != S0.n_elem)
    throw std::invalid_argument("calcZipModel: the columns differ in size");
  S.set_size(S0.n_elem);
  for (arma::uword i = 0; i < S0.n_elem; ++i) {
    const arma::cx_double T = Y0[i] * Vm[i];
    // One Vm is factored out, so the admittance part gets its square from T and from the last
    // product. With S0 = 1, I0 = 0.5, Y0 = 0.2 and Vm = 0.9, T is 0.18 and S = 1 + 0.68 * 0.9 =
    // 1.612.
    S[i] = S0[i] + std::conj(T + I0[i]) * Vm[i];
  }
}

arma::cx_vec calcZipModel(const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                          const arma::vec& Vm) {
  arma::cx_vec S;
  calcZipModelInto(S0, I0, Y0, Vm, S);
  return S;
}

void calcFxInto(const arma::cx_vec& Scalc, const arma::cx_vec& Sbus, const arma::uvec& pvpq, const arma::uvec& pq,
                arma::vec& f) {
  if (Scalc.n_elem != Sbus.n_elem) throw std::invalid_argument("calcFx: Scalc and Sbus differ in size");
  // A bus in both lists gives two equations, a bus in pvpq alone gives one, and a bus in neither
  // gives none. With pvpq = [1, 2] and pq = [2], f is [dP1, dP2, dQ2], the same split unpackStep
  // uses for the step. The indices must lie within Scalc, since Armadillo's `at` does no bounds
  // check.
  const arma::uword npvpq = pvpq.n_elem;
  f.set_size(npvpq + pq.n_elem);
  for (arma::uword k = 0; k < npvpq; ++k) f[k] = (Scalc.at(pvpq[k]) - Sbus.at(pvpq[k])).real();
  for (arma::uword k = 0; k < pq.n_elem; ++k) f[npvpq + k] = (Scalc.at(pq[k]) - Sbus.at(pq[k])).imag();
}

arma::vec calcFx(const arma::cx_vec& Scalc, const arma::cx_vec& Sbus, const arma::uvec& pvpq,
                 const arma::uvec& pq) {
  arma::vec f;
  calcFxInto(Scalc, Sbus, pvpq, pq, f);
  return f;
}

double calcFxError(const arma::vec& f) {
  // Armadillo's norm skips a NaN; a NaN mismatch must never read as a small error.
  return infinityNorm(f.memptr(), f.n_elem);
}

arma::vec calcGsw(const arma::vec& Vm, const arma::cx_vec& It, const arma::uvec& F,
                  const arma::vec& alpha1, const arma::vec& alpha2, const arma::vec& alpha3,
                  const arma::uvec& i_vsc) {
  arma::vec Gsw(F.n_elem, arma::fill::zeros);
  for (const arma::uword k : i_vsc) {
    const double c = std::abs(It[k]);
    const double vf = Vm[F[k]];
    // A loss quadratic in the current, with alpha1 as its constant term, is divided by the squared
    // from-side voltage to become a conductance. With alpha1 = 0.001, alpha2 = 0.002, alpha3 =
    // 0.01, c = 0.5 and vf = 1, the result is 0.0025 + 0.001 + 0.001 = 0.0045. vf must not be
    // zero.
    Gsw[k] = (alpha3[k] * c * c + alpha2[k] * c + alpha1[k]) / (vf * vf);
  }
  return Gsw;
}

arma::vec calcFxAcDc(const arma::vec& Vm, const arma::cx_vec& Sbus, const arma::cx_vec& Scalc, const arma::cx_vec& Sf,
                     const arma::cx_vec& St, const BranchData& branches, const arma::uvec& F,
                     const SimulationIndices& indices) {
  const arma::vec& Kdp = branches.k_droop;
  const arma::cx_vec d = Scalc - Sbus;
  // The length is the sum of the nine lists the loops below walk, so a new block has to be added
  // in both places or `n` runs past the end. The i_ lists hold bus positions and the k_ lists
  // branch positions. For f to be as long as the step unpackAcDcStep expects, i_vf_beq and i_vt_m
  // together must have as many entries as k_vf_beq and k_vt_m together.
  arma::vec f(indices.pvpq.n_elem + indices.pq.n_elem + indices.i_vf_beq.n_elem +
              indices.i_vt_m.n_elem + indices.k_qf_m.n_elem + indices.k_zero_beq.n_elem +
              indices.k_qt_m.n_elem + indices.k_pf_tau.n_elem + indices.k_pf_dp.n_elem);
  arma::uword n = 0;
  for (const arma::uword b : indices.pvpq) f[n++] = d[b].real();
  for (const arma::uword b : indices.pq) f[n++] = d[b].imag();
  for (const arma::uword b : indices.i_vf_beq) f[n++] = d[b].imag();
  for (const arma::uword b : indices.i_vt_m) f[n++] = d[b].imag();
  for (const arma::uword k : indices.k_qf_m) f[n++] = Sf[k].imag() - branches.Qfset[k];
  // The target here is zero reactive power at the from end, so no set point is subtracted.
  for (const arma::uword k : indices.k_zero_beq) f[n++] = Sf[k].imag();
  for (const arma::uword k : indices.k_qt_m) f[n++] = St[k].imag() - branches.Qtset[k];
  for (const arma::uword k : indices.k_pf_tau) f[n++] = Sf[k].real() - branches.Pfset[k];
  for (const arma::uword k : indices.k_pf_dp) {
    // The row vanishes when Pf = Pfset + Kdp (Vm - Vmfset): with Pfset = 0.3, Kdp = 5, Vmfset =
    // 1.00 and Vm = 1.02, that is Pf = 0.4. Pf enters with a minus sign here, opposite to the
    // k_pf_tau rows, and its derivatives must follow that.
    f[n++] = (Vm[F[k]] - branches.Vmfset[k]) * Kdp[k] + (branches.Pfset[k] - Sf[k].real());
  }
  return f;
}

void unpackAcDcStep(const arma::vec& dx, const SimulationIndices& indices, arma::vec& dVa,
                    arma::vec& dVm, arma::vec& dBeq, arma::vec& dtau, arma::vec& dm) {
  const arma::uword expected = indices.pvpq.n_elem + indices.pq.n_elem +
                               indices.k_zero_beq.n_elem + indices.k_vf_beq.n_elem +
                               indices.k_qf_m.n_elem + indices.k_qt_m.n_elem +
                               indices.k_vt_m.n_elem + indices.k_pf_tau.n_elem +
                               indices.k_pf_dp.n_elem;
  // Checked before anything is written, so a refused step leaves all five targets as they were.
  if (dx.n_elem != expected) {
    throw std::invalid_argument("AC/DC step has " + std::to_string(dx.n_elem) +
                                " entries, expected " + std::to_string(expected));
  }
  arma::uword n = 0;
  // `n` is shared by all calls, so the order of the calls below is the layout of dx, and it
  // differs from the row order of calcFxAcDc. Values are assigned, not added: a position in two
  // lists of one target ends with the later value. The targets must already be sized by the
  // caller.
  const auto take = [&](const arma::uvec& positions, arma::vec& target) {
    for (const arma::uword p : positions) target[p] = dx[n++];
  };
  take(indices.pvpq, dVa);
  take(indices.pq, dVm);
  take(indices.k_zero_beq, dBeq);
  take(indices.k_vf_beq, dBeq);
  take(indices.k_qf_m, dm);
  take(indices.k_qt_m, dm);
  take(indices.k_vt_m, dm);
  take(indices.k_pf_tau, dtau);
  take(indices.k_pf_dp, dtau);
}

void unpackStep(const arma::vec& dx, arma::vec& dVa, arma::vec& dVm, const arma::uvec& pq,
                const arma::uvec& pvpq) {
  // dx must hold |pvpq| + |pq| entries; its length is not checked here. With pvpq = [1, 2] and pq
  // = [2], dx = [a, b, c] sets dVa[1] = a, dVa[2] = b and dVm[2] = c.
  const arma::uword npvpq = pvpq.n_elem;
  for (arma::uword k = 0; k < npvpq; ++k) dVa[pvpq[k]] = dx[k];
  for (arma::uword k = 0; k < pq.n_elem; ++k) dVm[pq[k]] = dx[npvpq + k];
}

void unpackMappedStep(const arma::vec& dx, arma::vec& first, arma::vec& second,
                      const arma::uvec& B, const arma::uvec& A, const arma::uvec& map) {
  // A comes first in dx although B comes first in the parameters. With A = [0, 2], B = [1] and map
  // = [4, 7, 9], dx[0] goes to first[4], dx[1] to first[9] and dx[2] to second[7].
  const arma::uword na = A.n_elem;
  for (arma::uword k = 0; k < na; ++k) first[map[A[k]]] = dx[k];
  for (arma::uword k = 0; k < B.n_elem; ++k) second[map[B[k]]] = dx[na + k];
}

arma::sp_cx_mat extractRows(const arma::sp_cx_mat& M, const arma::uvec& rows) {
  M.sync();
  // Position of every listed row in the result; rows not listed map to none.
  const std::vector<arma::uword> position =
      listedRowPositions(M.n_rows, rows, "extractRows: row index out of range");

  arma::uvec col_ptrs(M.n_cols + 1);
  col_ptrs[0] = 0;
  std::vector<arma::uword> row_indices;
  std::vector<arma::cx_double> values;
  // Each entry of M is kept at most once, so its entry count bounds both arrays and they never
  // reallocate.
  row_indices.reserve(M.n_nonzero);
  values.reserve(M.n_nonzero);
  for (arma::uword c = 0; c < M.n_cols; ++c) {
    for (arma::uword k = M.col_ptrs[c]; k < M.col_ptrs[c + 1]; ++k) {
      const arma::uword p = position[M.row_indices[k]];
      if (p == kUnlisted) continue;
      row_indices.push_back(p);
      values.push_back(M.values[k]);
    }
    // The count so far is both the end of this column and the start of the next; a column with no
    // kept entry repeats the previous pointer.
    col_ptrs[c + 1] = row_indices.size();
  }
  // Armadillo keeps the row indices of a column sorted; the listed order may not be.
  for (arma::uword c = 0; c < M.n_cols; ++c) {
    const arma::uword begin = col_ptrs[c];
    const arma::uword end = col_ptrs[c + 1];
    if (end - begin < 2) continue;
    std::vector<std::pair<arma::uword, arma::cx_double>> entries;
    for (arma::uword k = begin; k < end; ++k) entries.emplace_back(row_indices[k], values[k]);
    // With rows = [5, 2], a column holding rows 2 and 5 is read as positions 1, 0 and must become
    // 0, 1, its values moving along.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (arma::uword k = begin; k < end; ++k) {
      row_indices[k] = entries[k - begin].first;
      values[k] = entries[k - begin].second;
    }
  }
  // The row count is the length of the list, so a row listed twice leaves its earlier position as
  // an empty row.
  return compressedColumnMatrix(rows.n_elem, M.n_cols, col_ptrs.memptr(), row_indices.data(),
                                arma::cx_vec(values));
}

namespace {

template <typename Column>
void assignAtImpl(Column& target, const arma::uvec& indices, const Column& values) {
  // Tested before the first write, so a mismatch leaves the target unchanged. When an index
  // repeats, its last value wins.
  if (indices.n_elem != values.n_elem) {
    throw std::runtime_error("indices array size ir biggest than subarray size");
  }
  for (arma::uword k = 0; k < indices.n_elem; ++k) target[indices[k]] = values[k];
}

}  // namespace

void assignAt(arma::cx_vec& target, const arma::uvec& indices, const arma::cx_vec& values) {
  assignAtImpl(target, indices, values);
}

void assignAt(arma::vec& target, const arma::uvec& indices, const arma::vec& values) {
  assignAtImpl(target, indices, values);
}

}  // namespace tarvik
