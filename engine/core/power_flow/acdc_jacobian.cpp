// The Jacobian of the AC/DC mismatch (calcFxAcDc): the polar derivatives of the bus powers
// (ac_jacobian.cpp), of the branch end powers Sf and St with respect to the end voltages, and of
// both with respect to the controlled parameters through the branch admittances
// (branchPrimitives): ff = G0sw + alpha3 + ym + (ys + (g + jb)/2 + j Beq) / (mp^2 vtap_f^2),
// ft = -ys / (conj(tap) vtap_f vtap_t), tf = -ys / (tap vtap_f vtap_t), mp = k m, tap = mp e^(j tau).
// Every entry is a signed real or imaginary part of one such source value (or a sum of them),
// so each iteration refills the sources and then the entries in place.

#include "power_flow/acdc_jacobian.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/numeric_circuit.h"
#include "numeric/simulation_indices.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/compressed_column.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

// Layout of the branch-flow derivatives of one flow slot: [Sf | St] x [Va | Vm] x [from | to].
constexpr arma::uword kFlowSourcesPerSlot = 8;
struct FlowSource {
  bool to_end = false;     // the to-end power of the branch (else the from-end power)
  bool magnitude = false;  // with respect to a voltage magnitude (else an angle)
  bool at_to_bus = false;  // of the branch's to bus (else its from bus)
};
arma::uword flowSourceOffset(const FlowSource& s) {
  return (s.to_end ? 4 : 0) + (s.magnitude ? 2 : 0) + (s.at_to_bus ? 1 : 0);
}

// (dSf, dSt) of branch k with respect to one of its parameters, at the voltages V.
std::pair<cx, cx> parameterDerivative(const BranchData& branches, arma::uword k,
                                      ControlledParameter parameter, const cx& Vf,
                                      const cx& Vt) {
  const BranchPrimitives d = branchPrimitiveDerivatives(branches, k, parameter);
  return {Vf * std::conj(d.ff * Vf + d.ft * Vt), Vt * std::conj(d.tf * Vf + d.tt * Vt)};
}

BranchParameterDerivatives calcParameterDerivatives(const BranchData& branches,
                                                    const arma::uvec& block, const arma::uvec& F,
                                                    const arma::uvec& T, const arma::cx_vec& V,
                                                    ControlledParameter parameter) {
  BranchParameterDerivatives out{arma::cx_vec(block.n_elem), arma::cx_vec(block.n_elem)};
  for (arma::uword n = 0; n < block.n_elem; ++n) {
    const arma::uword k = block[n];
    if (k >= branches.nelm || k >= F.n_elem || k >= T.n_elem) {
      throw std::out_of_range("Parameter derivatives: branch index out of range");
    }
    if (F[k] >= V.n_elem || T[k] >= V.n_elem) {
      throw std::out_of_range("Parameter derivatives: bus index out of range");
    }
    std::tie(out.dSf[n], out.dSt[n]) = parameterDerivative(branches, k, parameter, V[F[k]], V[T[k]]);
  }
  return out;
}

// An equation on a branch flow: its row, the branch, which end's power and which part enters.
// What a flow equation reads of its branch's end power.
struct FlowEquation {
  bool to_end = false;  // the to-end power (else the from-end power)
  bool imag = false;    // its reactive part (else the active part)
  bool negate = false;  // with its sign turned
  bool droop = false;   // a droop equation, which holds Kdp Vm at the from bus as well
};

struct FlowRow {
  arma::uword row;
  arma::uword slot;
  bool to_end;
  bool imag;
  bool negate;
  arma::uword droop;  // position among the droop rows, kNoEntry for the other equations
};

}  // namespace

BranchParameterDerivatives calcBeqDerivatives(const BranchData& branches, const arma::uvec& block,
                                              const arma::uvec& F, const arma::uvec& T,
                                              const arma::cx_vec& V) {
  return calcParameterDerivatives(branches, block, F, T, V, ControlledParameter::Beq);
}

BranchParameterDerivatives calcTapModuleDerivatives(const BranchData& branches,
                                                    const arma::uvec& block, const arma::uvec& F,
                                                    const arma::uvec& T, const arma::cx_vec& V) {
  return calcParameterDerivatives(branches, block, F, T, V, ControlledParameter::TapModule);
}

BranchParameterDerivatives calcTapAngleDerivatives(const BranchData& branches,
                                                   const arma::uvec& block, const arma::uvec& F,
                                                   const arma::uvec& T, const arma::cx_vec& V) {
  return calcParameterDerivatives(branches, block, F, T, V, ControlledParameter::TapAngle);
}

AcDcJacobian::AcDcJacobian(const SimulationIndices& indices, const arma::uvec& F,
                           const arma::uvec& T, const AdmittanceMatrices& admittances) {
  setPattern(indices, F, T, admittances);
}

void AcDcJacobian::setPattern(const SimulationIndices& indices, const arma::uvec& F,
                              const arma::uvec& T, const AdmittanceMatrices& admittances) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  Ybus.sync();
  nbus_ = Ybus.n_rows;
  nbr_ = admittances.Yf.n_rows;
  if (Ybus.n_cols != nbus_) throw std::invalid_argument("AC/DC Jacobian: Ybus must be square");
  if (admittances.Yf.n_cols != nbus_ || admittances.Yt.n_cols != nbus_ ||
      admittances.Yt.n_rows != nbr_) {
    throw std::invalid_argument("AC/DC Jacobian: Yf and Yt must be branches by buses");
  }
  ybus_nonzeros_ = Ybus.n_nonzero;
  F_ = F;
  T_ = T;
  yf_entries_ = locateBranchEntries(admittances.Yf, F, T);
  yt_entries_ = locateBranchEntries(admittances.Yt, F, T);

  // Equations.
  const arma::uvec q_buses = arma::join_cols(arma::join_cols(indices.pq, indices.i_vf_beq), indices.i_vt_m);
  const arma::uvec qf_branches = arma::join_cols(indices.k_qf_m, indices.k_zero_beq);
  const std::vector<arma::uword> pos_pvpq = positionsOf(nbus_, indices.pvpq);
  const std::vector<arma::uword> pos_q = positionsOf(nbus_, q_buses);
  const std::vector<arma::uword> pos_qf = positionsOf(nbr_, qf_branches);
  const std::vector<arma::uword> pos_qt = positionsOf(nbr_, indices.k_qt_m);
  const std::vector<arma::uword> pos_pf = positionsOf(nbr_, indices.k_pf_tau);
  const std::vector<arma::uword> pos_dp = positionsOf(nbr_, indices.k_pf_dp);
  const arma::uword npvpq = indices.pvpq.n_elem;
  const arma::uword row_q = npvpq;
  const arma::uword row_qf = row_q + q_buses.n_elem;
  const arma::uword row_qt = row_qf + qf_branches.n_elem;
  const arma::uword row_pf = row_qt + indices.k_qt_m.n_elem;
  const arma::uword row_dp = row_pf + indices.k_pf_tau.n_elem;
  const arma::uword n_rows = row_dp + indices.k_pf_dp.n_elem;

  // Unknowns.
  parameter_columns_ = parameterUnknowns(indices, nbr_);
  const arma::uword n_voltage = npvpq + indices.pq.n_elem;
  const arma::uword n_cols = n_voltage + parameter_columns_.size();
  if (n_rows != n_cols) {
    throw std::invalid_argument("AC/DC Jacobian: " + std::to_string(n_rows) + " equations for " +
                                std::to_string(n_cols) + " unknowns");
  }

  // Flow equations, one derivative slot per branch, listed at the buses of both ends.
  std::vector<arma::uword> slot_of(nbr_, kNoEntry);
  flow_branches_.clear();
  droop_branches_.assign(indices.k_pf_dp.begin(), indices.k_pf_dp.end());
  std::vector<FlowRow> flow_rows;
  const auto add_flow_rows = [&](const arma::uvec& set, arma::uword first_row, const FlowEquation& eq) {
    for (arma::uword n = 0; n < set.n_elem; ++n) {
      const arma::uword k = set[n];
      if (slot_of[k] == kNoEntry) {
        slot_of[k] = flow_branches_.size();
        flow_branches_.push_back(k);
      }
      flow_rows.push_back({first_row + n, slot_of[k], eq.to_end, eq.imag, eq.negate, eq.droop ? n : kNoEntry});
    }
  };
  add_flow_rows(qf_branches, row_qf, {.imag = true});
  add_flow_rows(indices.k_qt_m, row_qt, {.to_end = true, .imag = true});
  add_flow_rows(indices.k_pf_tau, row_pf, {});
  add_flow_rows(indices.k_pf_dp, row_dp, {.negate = true, .droop = true});
  // (flow row, at the to bus) per bus, in compressed form.
  std::vector<arma::uword> bus_ptr(nbus_ + 1, 0);
  for (const FlowRow& fr : flow_rows) {
    const arma::uword k = flow_branches_[fr.slot];
    ++bus_ptr[F[k] + 1];
    if (T[k] != F[k]) ++bus_ptr[T[k] + 1];
  }
  for (arma::uword b = 0; b < nbus_; ++b) bus_ptr[b + 1] += bus_ptr[b];
  std::vector<std::pair<arma::uword, bool>> bus_rows(bus_ptr[nbus_]);
  {
    std::vector<arma::uword> next(bus_ptr.begin(), bus_ptr.end() - 1);
    for (arma::uword n = 0; n < flow_rows.size(); ++n) {
      const arma::uword k = flow_branches_[flow_rows[n].slot];
      bus_rows[next[F[k]]++] = {n, false};
      if (T[k] != F[k]) bus_rows[next[T[k]]++] = {n, true};
    }
  }

  const arma::uword nnz = Ybus.n_nonzero;
  const arma::uword flow_base = 2 * nnz;
  const arma::uword droop_base = flow_base + kFlowSourcesPerSlot * flow_branches_.size();
  const arma::uword parameter_base = droop_base + droop_branches_.size();
  sources_.zeros(parameter_base + 2 * parameter_columns_.size());

  // Columns, each gathered as (row, term) pairs, sorted by row; terms of one row are summed.
  std::vector<arma::uword> rows;
  std::vector<arma::uword> term_ptrs{0};
  terms_.clear();
  col_ptrs_.set_size(n_cols + 1);
  col_ptrs_[0] = 0;
  std::vector<std::pair<arma::uword, Term>> column;
  const auto flush = [&](arma::uword j) {
    std::stable_sort(column.begin(), column.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t n = 0; n < column.size(); ++n) {
      if (n == 0 || column[n].first != column[n - 1].first) {
        if (n > 0) term_ptrs.push_back(terms_.size());
        rows.push_back(column[n].first);
      }
      terms_.push_back(column[n].second);
    }
    if (!column.empty()) term_ptrs.push_back(terms_.size());
    col_ptrs_[j + 1] = rows.size();
    column.clear();
  };
  // The P and Q balances of a bus.
  const auto bus_equations = [&](arma::uword bus, arma::uword source) {
    if (pos_pvpq[bus] != kNoEntry) column.push_back({pos_pvpq[bus], {.source = source}});
    if (pos_q[bus] != kNoEntry) column.push_back({row_q + pos_q[bus], {.source = source, .imag = true}});
  };

  for (arma::uword j = 0; j < n_voltage; ++j) {
    const bool magnitude = j >= npvpq;
    const arma::uword c = magnitude ? indices.pq[j - npvpq] : indices.pvpq[j];
    if (c >= nbus_) throw std::out_of_range("AC/DC Jacobian: bus index out of range");
    for (arma::uword k = Ybus.col_ptrs[c]; k < Ybus.col_ptrs[c + 1]; ++k) {
      bus_equations(Ybus.row_indices[k], (magnitude ? nnz : 0) + k);
    }
    for (arma::uword e = bus_ptr[c]; e < bus_ptr[c + 1]; ++e) {
      const FlowRow& fr = flow_rows[bus_rows[e].first];
      const bool at_to_bus = bus_rows[e].second;
      const arma::uword source = flow_base + kFlowSourcesPerSlot * fr.slot +
                                 flowSourceOffset({.to_end = fr.to_end, .magnitude = magnitude, .at_to_bus = at_to_bus});
      column.push_back({fr.row, {.source = source, .imag = fr.imag, .negate = fr.negate}});
      // The droop equation holds Kdp Vm at the from bus.
      if (magnitude && !at_to_bus && fr.droop != kNoEntry) {
        column.push_back({fr.row, {.source = droop_base + fr.droop}});
      }
    }
    flush(j);
  }
  for (arma::uword p = 0; p < parameter_columns_.size(); ++p) {
    const arma::uword k = parameter_columns_[p].branch;
    const bool beq = parameter_columns_[p].parameter == ControlledParameter::Beq;
    const arma::uword source_f = parameter_base + 2 * p;
    const arma::uword source_t = source_f + 1;
    // Beq enters only the from-end admittance: no to-end terms.
    bus_equations(F[k], source_f);
    if (!beq) bus_equations(T[k], source_t);
    if (pos_qf[k] != kNoEntry) column.push_back({row_qf + pos_qf[k], {.source = source_f, .imag = true}});
    if (!beq && pos_qt[k] != kNoEntry) column.push_back({row_qt + pos_qt[k], {.source = source_t, .imag = true}});
    if (pos_pf[k] != kNoEntry) column.push_back({row_pf + pos_pf[k], {.source = source_f}});
    if (pos_dp[k] != kNoEntry) column.push_back({row_dp + pos_dp[k], {.source = source_f, .negate = true}});
    flush(n_voltage + p);
  }
  row_indices_ = arma::uvec(rows);
  term_ptrs_ = arma::uvec(term_ptrs);
  values_.zeros(rows.size());

  // A bus's own rows are in its magnitude column where Ybus stores its diagonal.
  own_bus_magnitude_entries_.clear();
  for (arma::uword j = npvpq; j < n_voltage; ++j) {
    const arma::uword bus = indices.pq[j - npvpq];
    const auto first = rows.begin() + static_cast<std::ptrdiff_t>(col_ptrs_[j]);
    const auto last = rows.begin() + static_cast<std::ptrdiff_t>(col_ptrs_[j + 1]);
    const auto add = [&](arma::uword position, arma::uword row, bool imag) {
      if (position == kNoEntry) return;
      const auto it = std::lower_bound(first, last, row);
      if (it == last || *it != row) return;
      own_bus_magnitude_entries_.push_back({static_cast<arma::uword>(it - rows.begin()), bus, imag});
    };
    add(pos_pvpq[bus], pos_pvpq[bus], false);
    add(pos_q[bus], row_q + pos_q[bus], true);
  }
}

void AcDcJacobian::update(const AdmittanceMatrices& admittances, const BranchData& branches,
                          const arma::cx_vec& V, const arma::vec& Vm) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  const arma::sp_cx_mat& Yf = admittances.Yf;
  const arma::sp_cx_mat& Yt = admittances.Yt;
  Ybus.sync();
  Yf.sync();
  Yt.sync();
  if (Ybus.n_nonzero != ybus_nonzeros_ || Yf.n_rows != nbr_ || Yt.n_rows != nbr_) {
    throw std::invalid_argument("AC/DC Jacobian: the admittances do not have the pattern of the Jacobian");
  }
  if (V.n_elem != nbus_ || Vm.n_elem != nbus_) {
    throw std::invalid_argument("AC/DC Jacobian: one voltage per bus expected");
  }
  if (branches.nelm != nbr_) {
    throw std::invalid_argument("AC/DC Jacobian: one branch record per branch expected");
  }
  const arma::uword nnz = ybus_nonzeros_;
  // Aliases into the source array: the derivatives land where the terms read them.
  arma::cx_vec dS_dVa(sources_.memptr(), nnz, /*copy_aux_mem=*/false, /*strict=*/true);
  arma::cx_vec dS_dVm(sources_.memptr() + nnz, nnz, /*copy_aux_mem=*/false, /*strict=*/true);
  calcSbusDerivatives(Ybus, V, Vm, dS_dVm, dS_dVa);

  const auto value_at = [](const arma::sp_cx_mat& Y, arma::uword position) {
    return position == kNoEntry ? cx(0.0, 0.0) : Y.values[position];
  };
  cx* flow = sources_.memptr() + 2 * nnz;
  for (const arma::uword k : flow_branches_) {
    const cx& Vf = V[F_[k]];
    const cx& Vt = V[T_[k]];
    for (const bool to_end : {false, true}) {
      const BranchEntries& entries = to_end ? yt_entries_ : yf_entries_;
      const arma::sp_cx_mat& Y = to_end ? Yt : Yf;
      const BranchFlowDerivatives d = branchFlowDerivatives(
          value_at(Y, entries.from[k]), value_at(Y, entries.to[k]), Vf, Vt, !to_end);
      flow[flowSourceOffset({.to_end = to_end})] = d.dVa_from;
      flow[flowSourceOffset({.to_end = to_end, .at_to_bus = true})] = d.dVa_to;
      flow[flowSourceOffset({.to_end = to_end, .magnitude = true})] = d.dVm_from;
      flow[flowSourceOffset({.to_end = to_end, .magnitude = true, .at_to_bus = true})] = d.dVm_to;
    }
    flow += kFlowSourcesPerSlot;
  }
  cx* droop = flow;
  for (const arma::uword k : droop_branches_) *droop++ = cx(branches.k_droop[k], 0.0);
  cx* parameter = droop;
  for (const ParameterUnknown& column : parameter_columns_) {
    const arma::uword k = column.branch;
    // A branch out of service has no entry in Yf and adds nothing to the equations.
    if (yf_entries_.from[k] == kNoEntry && yf_entries_.to[k] == kNoEntry) {
      parameter[0] = parameter[1] = cx(0.0, 0.0);
    } else {
      std::tie(parameter[0], parameter[1]) =
          parameterDerivative(branches, k, column.parameter, V[F_[k]], V[T_[k]]);
    }
    parameter += 2;
  }

  for (arma::uword e = 0; e < row_indices_.n_elem; ++e) {
    double value = 0.0;
    for (arma::uword t = term_ptrs_[e]; t < term_ptrs_[e + 1]; ++t) {
      const Term& term = terms_[t];
      const cx& s = sources_[term.source];
      const double part = term.imag ? s.imag() : s.real();
      value += term.negate ? -part : part;
    }
    values_[e] = value;
  }
}

void AcDcJacobian::subtractVoltageDependentInjections(const arma::cx_vec& I0, const arma::cx_vec& Y0,
                                                      const arma::vec& Vm) {
  if (I0.n_elem != nbus_ || Y0.n_elem != nbus_ || Vm.n_elem != nbus_) {
    throw std::invalid_argument("AC/DC Jacobian: one I0, Y0 and Vm per bus expected");
  }
  for (const OwnBusEntry& own : own_bus_magnitude_entries_) {
    const cx slope = voltageDependentInjectionSlope(I0[own.bus], Y0[own.bus], Vm[own.bus]);
    // A bus without such an injection keeps its entries bit for bit.
    if (slope == cx(0.0, 0.0)) continue;
    values_[own.entry] -= own.imag ? slope.imag() : slope.real();
  }
}

arma::sp_mat buildAcDcJacobian(const SimulationIndices& indices, const arma::uvec& F,
                               const arma::uvec& T, const AdmittanceMatrices& admittances,
                               const BranchData& branches, const arma::cx_vec& V,
                               const arma::vec& Vm) {
  AcDcJacobian jacobian(indices, F, T, admittances);
  jacobian.update(admittances, branches, V, Vm);
  return jacobian.toSparse();
}

arma::sp_mat getAcDcJacobian(const NumericCircuit& nc) {
  const ConnectivityMatrices conn = nc.getConnectivity();
  const AdmittanceMatrices admittances = nc.getAdmittances(conn);
  const Injections injections = nc.getInjections();
  // The classification of getSimulationIndices with PV buses kept, without touching the
  // circuit's log.
  Logger log;
  SimulationIndices indices(nc.getBusCount());
  const bool verbose = false;
  computeBusIndices(nc.bus_data.types, injections.S0, log, verbose, indices);
  indices.fillControlIndices(nc.branch_data);
  indices.fillPvpq();
  const arma::cx_vec& V = nc.bus_data.v0;
  return buildAcDcJacobian(indices, conn.F, conn.T, admittances, nc.branch_data, V, arma::abs(V));
}

}  // namespace tarvik
