/*
 * Keeps the admittance matrices in step with branches whose tap module, tap angle or Beq is being
 * controlled, without rebuilding them. Each branch is reduced to four admittances; the patch
 * object remembers the ones now contained in the matrices and adds the difference when the
 * parameters move. Its constructor first makes sure that the affected elements are stored and
 * records their positions, so later updates write straight into the value arrays. This holds as
 * long as the matrices were built from the same branch data and their patterns stay unchanged
 * between updates.
 */
#include "power_flow/controlled_branches.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/branch_matrix_assembly.h"
#include "numeric/simulation_indices.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/compressed_column.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

// Storage position of element (r, c) of M, kNoEntry when it is not stored.
arma::uword storedPosition(const arma::sp_cx_mat& M, arma::uword r, arma::uword c) {
  // Binary search on the raw arrays: M must be synced beforehand and its row indices sorted within
  // each column.
  const arma::uword* first = M.row_indices + M.col_ptrs[c];
  const arma::uword* last = M.row_indices + M.col_ptrs[c + 1];
  const arma::uword* it = std::lower_bound(first, last, r);
  return (it != last && *it == r) ? static_cast<arma::uword>(it - M.row_indices) : kNoEntry;
}

// M with the listed elements stored (as zeros where they were not), pattern otherwise unchanged.
void storeElements(arma::sp_cx_mat& M, const std::vector<std::pair<arma::uword, arma::uword>>& elements) {
  M.sync();
  std::vector<std::pair<arma::uword, arma::uword>> missing;  // (column, row)
  // Pairs are turned to (column, row) so that sorting them gives the storage order the merge below
  // relies on.
  for (const auto& [r, c] : elements) {
    if (storedPosition(M, r, c) == kNoEntry) missing.emplace_back(c, r);
  }
  if (missing.empty()) return;
  std::sort(missing.begin(), missing.end());
  // Parallel branches ask for the same Ybus element, which must be inserted once.
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  arma::uvec col_ptrs(M.n_cols + 1);
  arma::uvec rows(M.n_nonzero + missing.size());
  arma::cx_vec values(M.n_nonzero + missing.size());
  arma::uword n = 0;
  std::size_t next = 0;
  col_ptrs[0] = 0;
  for (arma::uword c = 0; c < M.n_cols; ++c) {
    arma::uword k = M.col_ptrs[c];
    const arma::uword end = M.col_ptrs[c + 1];
    // Merges two sorted lists per column: stored rows 0 and 3 with missing row 1 give 0, 1, 3. A
    // missing row never equals a stored one, so strict comparison is enough.
    while (k < end || (next < missing.size() && missing[next].first == c)) {
      const bool take_missing = next < missing.size() && missing[next].first == c &&
                                (k == end || missing[next].second < M.row_indices[k]);
      if (take_missing) {
        rows[n] = missing[next++].second;
        values[n++] = cx(0.0, 0.0);
      } else {
        rows[n] = M.row_indices[k];
        values[n++] = M.values[k++];
      }
    }
    col_ptrs[c + 1] = n;
  }
  M = compressedColumnMatrix(M.n_rows, M.n_cols, col_ptrs.memptr(), rows.memptr(), values);
}

}  // namespace

// The result is ordered ff, ft, tf, tt. Both tap modules and both vtap factors divide the
// admittances, so none of them may be zero. Leaving the guard aside, r = 0, x = 0.1 and unit taps
// without shift give ys = -10j and ft = 10j; doubling the tap module halves ft to 5j and quarters
// the series part of ff.
BranchPrimitives branchPrimitives(const BranchData& br, arma::uword k) {
  const cx j(0.0, 1.0);
  const cx ys = 1.0 / cx(br.r[k], br.x[k] + kReactanceGuard);
  const cx bc2 = cx(br.g[k], br.b[k]) / 2.0;
  const double mp = br.k[k] * br.tap_module[k];
  const cx tap = mp * std::polar(1.0, br.tap_angle[k]);
  const double vf = br.vtap_f[k];
  const double vt = br.vtap_t[k];
  // From side, outside the taps: converter conductance and magnetising admittance.
  const cx gsw = br.G0sw[k] + br.alpha3[k] + cx(br.gm[k], br.bm[k]);
  return {gsw + (ys + bc2 + j * br.beq[k]) / (mp * mp * vf * vf), -ys / (std::conj(tap) * vf * vt),
          -ys / (tap * vf * vt), (ys + bc2) / (vt * vt)};
}

// These must stay the exact derivatives of branchPrimitives(): a term added there that depends on
// a controlled parameter needs its counterpart here.
BranchPrimitives branchPrimitiveDerivatives(const BranchData& br, arma::uword k,
                                            ControlledParameter parameter) {
  const cx j(0.0, 1.0);
  const double m = br.tap_module[k];
  const double mp = br.k[k] * m;
  const double vf = br.vtap_f[k];
  const cx zero(0.0, 0.0);
  switch (parameter) {
    case ControlledParameter::Beq:
      // Beq sits on the from side behind the tap, so it enters ff alone.
      return {j / (mp * mp * vf * vf), zero, zero, zero};
    case ControlledParameter::TapModule: {
      const BranchPrimitives y = branchPrimitives(br, k);
      const cx ys = 1.0 / cx(br.r[k], br.x[k] + kReactanceGuard);
      const cx series = ys + cx(br.g[k], br.b[k]) / 2.0 + j * br.beq[k];
      // The series part of ff goes with 1/m^2, hence -2/m times itself: at m = 2 and k = 1, s/4
      // has the slope -s/4. gsw does not depend on m and drops out. ft and tf go with 1/m.
      return {-2.0 * series / (mp * mp * vf * vf * m), -y.ft / m, -y.tf / m, zero};
    }
    // The angle cancels in ff, where just the squared tap magnitude appears, and tt has no tap.
    case ControlledParameter::TapAngle: {
      // ft carries e^(j tau), tf carries e^(-j tau)
      const BranchPrimitives y = branchPrimitives(br, k);
      return {zero, j * y.ft, -j * y.tf, zero};
    }
  }
  return {zero, zero, zero, zero};
}

std::vector<ParameterUnknown> parameterUnknowns(const SimulationIndices& indices, arma::uword nbr) {
  std::vector<ParameterUnknown> unknowns;
  const auto add = [&](const arma::uvec& set, ControlledParameter parameter) {
    for (const arma::uword k : set) {
      if (k >= nbr) throw std::out_of_range("Power flow: a control set holds a branch index out of range");
      unknowns.push_back({k, parameter});
    }
  };
  // This order is the one the AC/DC Jacobian lists for its parameter columns, so the two must
  // change together. A branch may give several unknowns, for example one for its tap module and
  // one for its angle.
  add(indices.k_zero_beq, ControlledParameter::Beq);
  add(indices.k_vf_beq, ControlledParameter::Beq);
  add(indices.k_qf_m, ControlledParameter::TapModule);
  add(indices.k_qt_m, ControlledParameter::TapModule);
  add(indices.k_vt_m, ControlledParameter::TapModule);
  add(indices.k_pf_tau, ControlledParameter::TapAngle);
  add(indices.k_pf_dp, ControlledParameter::TapAngle);
  return unknowns;
}

// The result is sorted and free of duplicates: sets {5, 2} and {2} give {2, 5}.
// ControlledBranchAdmittances needs this, because a branch listed twice would have its change
// added twice.
arma::uvec controlledBranches(const SimulationIndices& indices) {
  std::vector<arma::uword> all;
  for (const arma::uvec* set : {&indices.k_zero_beq, &indices.k_vf_beq, &indices.k_qf_m,
                                &indices.k_qt_m, &indices.k_vt_m, &indices.k_pf_tau,
                                &indices.k_pf_dp}) {
    all.insert(all.end(), set->begin(), set->end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return arma::uvec(all);
}

// `branches` must hold the parameters the matrices were built with, since their primitives are
// recorded as the share already present. Branches out of service get no entry, so updates pass
// them by.
ControlledBranchAdmittances::ControlledBranchAdmittances(AdmittanceMatrices& adm,
                                                         const BranchData& branches,
                                                         const arma::uvec& F, const arma::uvec& T,
                                                         const arma::uvec& controlled) {
  adm.Yf.sync();
  const arma::uword nbr = adm.Yf.n_rows;
  const arma::uword nbus = adm.Ybus.n_rows;
  if (F.n_elem != nbr || T.n_elem != nbr || adm.Yt.n_rows != nbr || branches.nelm != nbr) {
    throw std::invalid_argument("Controlled branches: the branch counts of the inputs differ");
  }
  std::vector<arma::uword> in_service;
  for (const arma::uword k : controlled) {
    if (k >= nbr) throw std::out_of_range("Controlled branches: branch index out of range");
    if (F[k] >= nbus || T[k] >= nbus) throw std::out_of_range("Controlled branches: bus index out of range");
    // An out-of-service branch has an empty incidence row, so no entry in Yf; one in service
    // always stores its transfer admittance ft (nonzero for any finite impedance).
    if (storedPosition(adm.Yf, k, F[k]) != kNoEntry || storedPosition(adm.Yf, k, T[k]) != kNoEntry) {
      in_service.push_back(k);
    }
  }
  std::vector<std::pair<arma::uword, arma::uword>> yf_elements, yt_elements, ybus_elements;
  // The tt admittance depends on none of the controlled parameters, so the to-end diagonal
  // elements of Yt and Ybus are not needed.
  for (const arma::uword k : in_service) {
    yf_elements.emplace_back(k, F[k]);
    yf_elements.emplace_back(k, T[k]);
    yt_elements.emplace_back(k, F[k]);
    ybus_elements.emplace_back(F[k], F[k]);
    ybus_elements.emplace_back(F[k], T[k]);
    ybus_elements.emplace_back(T[k], F[k]);
  }
  // Inserting an element shifts the positions behind it, so the storing is finished for the three
  // matrices before any position is looked up.
  storeElements(adm.Yf, yf_elements);
  storeElements(adm.Yt, yt_elements);
  storeElements(adm.Ybus, ybus_elements);
  adm.Yt.sync();
  adm.Ybus.sync();
  entries_.clear();
  entries_.reserve(in_service.size());
  for (const arma::uword k : in_service) {
    entries_.push_back({k, storedPosition(adm.Yf, k, F[k]), storedPosition(adm.Yf, k, T[k]),
                        storedPosition(adm.Yt, k, F[k]), storedPosition(adm.Ybus, F[k], F[k]),
                        storedPosition(adm.Ybus, F[k], T[k]), storedPosition(adm.Ybus, T[k], F[k]),
                        branchPrimitives(branches, k)});
  }
}

// Only changes of tap module, tap angle and Beq may differ from the recorded state; a change in tt
// is not carried over.
void ControlledBranchAdmittances::update(AdmittanceMatrices& adm, const BranchData& branches) {
  if (entries_.empty()) return;
  cx* yf = writableValues(adm.Yf);
  cx* yt = writableValues(adm.Yt);
  cx* ybus = writableValues(adm.Ybus);
  // Each matrix entry is a sum over branches: add the change of this branch's share. A branch
  // whose two ends coincide finds all its shares at one position, which the sums handle alike.
  for (Entry& e : entries_) {
    const BranchPrimitives y = branchPrimitives(branches, e.branch);
    // If parallel branches contribute 10j and 5j to a Ybus element and this one moves to 8j, the
    // change -2j turns 15j into 13j and leaves the other share intact.
    const cx dff = y.ff - e.current.ff;
    const cx dft = y.ft - e.current.ft;
    const cx dtf = y.tf - e.current.tf;
    yf[e.yf_from] += dff;
    yf[e.yf_to] += dft;
    yt[e.yt_from] += dtf;
    ybus[e.ybus_ff] += dff;
    ybus[e.ybus_ft] += dft;
    ybus[e.ybus_tf] += dtf;
    // Recording the new share makes the next call add just the further change; repeating a call
    // with equal parameters adds zero.
    e.current = y;
  }
}

void applyBranchSettings(AdmittanceMatrices& admittances, const BranchData& branches,
                         const arma::uvec& F, const arma::uvec& T,
                         const SimulationIndices& indices, const arma::vec& tap_module,
                         const arma::vec& tap_angle, const arma::vec& beq) {
  const arma::uword nbr = branches.nelm;
  if (tap_module.n_elem != nbr || tap_angle.n_elem != nbr || beq.n_elem != nbr) {
    throw std::invalid_argument("Branch settings need one tap module, tap angle and Beq per branch");
  }
  const arma::uvec controlled = controlledBranches(indices);
  // The patch has to be built from the old parameters, before the settings are applied, or
  // update() would see no difference.
  ControlledBranchAdmittances patch(admittances, branches, F, T, controlled);
  BranchData settled = branches;
  // Settings given for branches outside the control sets are ignored, and the caller's `branches`
  // keeps its old values.
  for (const arma::uword k : controlled) {
    settled.tap_module[k] = tap_module[k];
    settled.tap_angle[k] = tap_angle[k];
    settled.beq[k] = beq[k];
  }
  patch.update(admittances, settled);
}

}  // namespace tarvik
