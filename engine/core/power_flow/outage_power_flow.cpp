// Newton-Raphson power flows of one island with branches opened. Unknowns x = [Va(pv, pq);
// Vm(pq)], mismatch f(x) = [Re(Scalc - S)(pv, pq); Im(Scalc - S)(pq)] with Scalc = V o conj(Ybus V)
// and S the specified injections (ZIP model, injections positive into the grid); each step solves
// J dx = f and takes x - mu dx. Opening branch k takes its terms out of the admittances:
//   Ybus(f, :) -= Yf(k, :),  Ybus(t, :) -= Yt(k, :),  Yf(k, :) = Yt(k, :) = 0,
// values only, on unchanged patterns. Buses cut off without a PV or slack bus are pinned in the
// Jacobian (identity rows and columns, zero mismatch): dx = 0 there, and they are reported
// de-energised (V = 0, no flow on their branches).
#include "power_flow/outage_power_flow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/logger.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/branch_results.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_driver.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/sparse_lu.h"

namespace tarvik {

namespace {

// Position of row r in column c of a compressed-column matrix; n_nonzero when not stored.
arma::uword findEntry(const arma::sp_cx_mat& M, arma::uword r, arma::uword c) {
  const arma::uword* begin = M.row_indices + M.col_ptrs[c];
  const arma::uword* end = M.row_indices + M.col_ptrs[c + 1];
  const arma::uword* found = std::lower_bound(begin, end, r);
  return found != end && *found == r ? static_cast<arma::uword>(found - M.row_indices) : M.n_nonzero;
}

// Whether every row of the incidence C holds exactly one entry, of weight 1, in the column ends
// names for it.
bool plainIncidence(const UwordSpMat& C, const arma::uvec& ends) {
  C.sync();
  if (ends.n_elem != C.n_rows || C.n_nonzero != C.n_rows) return false;
  for (arma::uword c = 0; c < C.n_cols; ++c) {
    for (arma::uword p = C.col_ptrs[c]; p < C.col_ptrs[c + 1]; ++p) {
      if (C.values[p] != 1 || ends[C.row_indices[p]] != c) return false;
    }
  }
  return true;
}

// The stored values of M for writing; the element cache is dropped so it cannot go stale.
arma::cx_double* writableValues(arma::sp_cx_mat& M) {
  M.sync();
  M.mem_resize(M.n_nonzero);
  return arma::access::rwp(M.values);
}

// The bridges of a graph given by its adjacency (per vertex v, the entries [first[v], first[v + 1])
// of adjacent: (edge, other end)): the edges whose removal splits their component. Parallel edges
// are told apart by their ids, so neither of two parallel edges is a bridge. Depth-first search
// with low-links, on an explicit stack.
std::vector<char> findBridges(const std::vector<arma::uword>& first,
                              const std::vector<std::pair<arma::uword, arma::uword>>& adjacent,
                              arma::uword n_edges) {
  const arma::uword n = first.size() - 1;
  constexpr arma::uword kUnseen = arma::uword(-1);
  std::vector<char> bridge(n_edges, 0);
  std::vector<arma::uword> order(n, kUnseen), low(n, 0);
  struct Frame {
    arma::uword vertex, via, next;  // via: the edge it was reached by (kUnseen for a root)
  };
  std::vector<Frame> stack;
  arma::uword count = 0;
  for (arma::uword root = 0; root < n; ++root) {
    if (order[root] != kUnseen) continue;
    order[root] = low[root] = count++;
    stack.push_back({root, kUnseen, first[root]});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < first[top.vertex + 1]) {
        const auto [edge, other] = adjacent[top.next++];
        if (edge == top.via) continue;
        if (order[other] == kUnseen) {
          order[other] = low[other] = count++;
          stack.push_back({other, edge, first[other]});
        } else {
          low[top.vertex] = std::min(low[top.vertex], order[other]);
        }
        continue;
      }
      const Frame done = top;
      stack.pop_back();
      if (stack.empty()) break;
      const arma::uword parent = stack.back().vertex;
      low[parent] = std::min(low[parent], low[done.vertex]);
      if (low[done.vertex] > order[parent]) bridge[done.via] = 1;
    }
  }
  return bridge;
}

// Reactive-limit control starts only close to a solution, where the generators' reactive power
// is meaningful (the threshold of every Newton-Raphson power flow).
constexpr double kQControlThreshold = 0.01;

// The polar Jacobian with some unknowns pinned: their rows and columns hold the identity's
// values. The pattern stays the Jacobian's.
class PinnableJacobian : public AcJacobian {
 public:
  // Finds the stored entries of the pinned unknowns (pinned[i] != 0 for unknown i): false when
  // one of them has no diagonal entry.
  bool locatePinned(const std::vector<char>& pinned) {
    zeroed_.clear();
    unit_.clear();
    for (arma::uword c = 0; c < size(); ++c) {
      bool diagonal = pinned[c] == 0;
      for (arma::uword p = col_ptrs_[c]; p < col_ptrs_[c + 1]; ++p) {
        const arma::uword r = row_indices_[p];
        if (pinned[c] != 0 && r == c) {
          unit_.push_back(p);
          diagonal = true;
        } else if (pinned[c] != 0 || pinned[r] != 0) {
          zeroed_.push_back(p);
        }
      }
      if (!diagonal) return false;
    }
    return true;
  }

  // Writes the identity's values into the pinned rows and columns.
  void pin() {
    double* values = values_.memptr();
    for (const arma::uword p : zeroed_) values[p] = 0.0;
    for (const arma::uword p : unit_) values[p] = 1.0;
  }

 private:
  std::vector<arma::uword> zeroed_, unit_;
};

}  // namespace

// The state of the Newton iteration of outages that cut buses off, kept from outage to outage by
// one worker: the Jacobian's pattern and its factorisation's ordering, and the iteration's
// columns. Sbus, pv and pq are the iteration's own copies: the reactive-limit control changes
// them.
struct OutagePowerFlow::PinnedNewton {
  PinnableJacobian jacobian;
  RealSparseLu lu;
  arma::cx_vec Sbus;
  arma::uvec pv, pq, pvpq;
  std::vector<char> pinned;               // per unknown
  std::vector<arma::uword> pinned_rows;   // the unknowns (and mismatch rows) of cut-off buses
  arma::cx_vec V, I, S, Scalc, V_trial, S_trial, Scalc_trial;
  arma::vec Vm, Va, dVa, dVm, f, Vm_trial, Va_trial, f_trial, dx;

  // The unknowns of the cut-off buses (reached[b] == 0) in the order of pvpq and pq; false when
  // the Jacobian cannot pin one of them.
  bool pinCutOff(const std::vector<char>& reached) {
    const arma::uword npvpq = pvpq.n_elem;
    pinned.assign(npvpq + pq.n_elem, 0);
    pinned_rows.clear();
    for (arma::uword k = 0; k < npvpq; ++k) {
      if (reached[pvpq[k]] == 0) pinned_rows.push_back(k);
    }
    for (arma::uword k = 0; k < pq.n_elem; ++k) {
      if (reached[pq[k]] == 0) pinned_rows.push_back(npvpq + k);
    }
    for (const arma::uword i : pinned_rows) pinned[i] = 1;
    return jacobian.locatePinned(pinned);
  }

  // The mismatch of the cut-off buses is none of the iteration's business.
  void pinMismatch(arma::vec& mismatch) const {
    for (const arma::uword i : pinned_rows) mismatch[i] = 0.0;
  }
};

OutagePowerFlow::Workspace::Workspace() = default;
OutagePowerFlow::Workspace::~Workspace() = default;
OutagePowerFlow::Workspace::Workspace(Workspace&&) noexcept = default;
OutagePowerFlow::Workspace& OutagePowerFlow::Workspace::operator=(Workspace&&) noexcept = default;

OutagePowerFlow::OutagePowerFlow(NumericCircuit& island, const PowerFlowOptions& options, const arma::cx_vec& start)
    : island_(&island),
      nbus_(island.getBusCount()),
      nbr_(island.getBranchCount()),
      options_(options),
      Sbase_(island.Sbase),
      start_(start),
      connectivity_(0, 0) {
  if (options.solver_type() != NR || options.verbose() || options.distributed_slack() || island.getHvdcCount() != 0 ||
      start.n_elem != nbus_ || nbus_ == 0) {
    return;
  }
  injections_ = island.getInjections();
  indices_ = island.getSimulationIndices(injections_.S0);
  if (indices_.any_control || indices_.vd.is_empty()) return;
  releaseControlledReactivePower(island.generator_data, indices_.types, island.Sbase, injections_.S0);
  releaseControlledReactivePower(island.battery_data, indices_.types, island.Sbase, injections_.S0);
  // The island path adds the (here absent) HVDC injections to the real parts.
  Sbus_ = injections_.S0;
  for (arma::uword b = 0; b < nbus_; ++b) Sbus_[b] += 0.0;
  if (options.control_q_mode() != ReactivePowerControlMode::NoControl) q_limits_ = island.getQLimits();
  rates_ = options.use_contingency_ratings() ? island.getBranchContingencyRates() : island.getBranchRates();
  connectivity_ = island.getConnectivity();
  if (!plainIncidence(connectivity_.Cf, connectivity_.F) || !plainIncidence(connectivity_.Ct, connectivity_.T)) return;
  admittances_ = island.getAdmittances(connectivity_);

  // The terms of every branch in Ybus, found through its entries of Yf and Yt.
  const arma::sp_cx_mat& Ybus = admittances_.Ybus;
  Ybus.sync();
  std::vector<std::vector<std::pair<arma::uword, arma::uword>>> from(nbr_), to(nbr_);
  for (const bool from_side : {true, false}) {
    const arma::sp_cx_mat& Y = from_side ? admittances_.Yf : admittances_.Yt;
    const arma::uvec& ends = from_side ? connectivity_.F : connectivity_.T;
    Y.sync();
    if (Y.n_rows != nbr_ || Y.n_cols != nbus_) return;
    for (arma::uword c = 0; c < nbus_; ++c) {
      for (arma::uword p = Y.col_ptrs[c]; p < Y.col_ptrs[c + 1]; ++p) {
        const arma::uword k = Y.row_indices[p];
        const arma::uword y = findEntry(Ybus, ends[k], c);
        if (y == Ybus.n_nonzero) return;
        (from_side ? from : to)[k].emplace_back(p, y);
      }
    }
  }
  first_.assign(nbr_ + 1, 0);
  for (arma::uword k = 0; k < nbr_; ++k) {
    first_[k + 1] = first_[k] + from[k].size() + to[k].size();
    for (const bool from_side : {true, false}) {
      for (const auto& [entry, y] : (from_side ? from : to)[k]) {
        branch_entry_.push_back(entry);
        ybus_entry_.push_back(y);
        from_side_.push_back(from_side ? 1 : 0);
      }
    }
  }

  adjacent_first_.assign(nbus_ + 1, 0);
  for (arma::uword k = 0; k < nbr_; ++k) {
    ++adjacent_first_[connectivity_.F[k] + 1];
    ++adjacent_first_[connectivity_.T[k] + 1];
  }
  for (arma::uword b = 0; b < nbus_; ++b) adjacent_first_[b + 1] += adjacent_first_[b];
  adjacent_.resize(adjacent_first_[nbus_]);
  std::vector<arma::uword> fill(adjacent_first_.begin(), adjacent_first_.end() - 1);
  for (arma::uword k = 0; k < nbr_; ++k) {
    const arma::uword f = connectivity_.F[k];
    const arma::uword t = connectivity_.T[k];
    adjacent_[fill[f]++] = {k, t};
    adjacent_[fill[t]++] = {k, f};
  }
  bridge_ = findBridges(adjacent_first_, adjacent_, nbr_);
  energising_.assign(nbus_, 0);
  for (arma::uword b = 0; b < nbus_; ++b) {
    const BusType type = island.bus_data.types[b];
    energising_[b] = type == PV || type == VD ? 1 : 0;
  }
  usable_ = true;
}

bool OutagePowerFlow::prepare(const std::vector<arma::uword>& opened, Workspace& work) const {
  if (keepsWhole(opened)) {
    work.cut = false;
    return true;
  }
  work.opened.assign(nbr_, 0);
  for (const arma::uword k : opened) work.opened[k] = 1;
  work.reached.assign(nbus_, 0);
  work.stack.clear();
  const arma::uword slack = indices_.vd[0];
  work.stack.push_back(slack);
  work.reached[slack] = 1;
  arma::uword count = 1;
  while (!work.stack.empty()) {
    const arma::uword b = work.stack.back();
    work.stack.pop_back();
    for (arma::uword e = adjacent_first_[b]; e < adjacent_first_[b + 1]; ++e) {
      const auto [k, other] = adjacent_[e];
      if (work.opened[k] != 0 || work.reached[other] != 0) continue;
      work.reached[other] = 1;
      ++count;
      work.stack.push_back(other);
    }
  }
  work.cut = count != nbus_;
  work.parts.clear();
  if (!work.cut) return true;
  // The cut-off parts: each an island of its own once the branches are open.
  std::vector<char> seen(work.reached);
  bool any_energised = false, any_dead = false;
  for (arma::uword root = 0; root < nbus_; ++root) {
    if (seen[root] != 0) continue;
    std::vector<arma::uword> part{root};
    seen[root] = 1;
    for (std::size_t next = 0; next < part.size(); ++next) {
      const arma::uword b = part[next];
      for (arma::uword e = adjacent_first_[b]; e < adjacent_first_[b + 1]; ++e) {
        const auto [k, other] = adjacent_[e];
        if (work.opened[k] != 0 || seen[other] != 0) continue;
        seen[other] = 1;
        part.push_back(other);
      }
    }
    bool energised = false;
    for (const arma::uword b : part) energised = energised || energising_[b] != 0;
    (energised ? any_energised : any_dead) = true;
    if (energised) {
      std::sort(part.begin(), part.end());
      work.parts.emplace_back(part);
    }
  }
  if (any_energised && any_dead) return false;
  if (any_energised) {
    // An opened branch inside a part would have to be opened in its slice too.
    for (const arma::uword k : opened) {
      if (work.reached[connectivity_.F[k]] == 0 && work.reached[connectivity_.T[k]] == 0) return false;
    }
  }
  const auto kept = [&](const arma::uvec& set) {
    arma::uword n = 0;
    for (const arma::uword b : set) n += work.reached[b];
    arma::uvec out(n);
    n = 0;
    for (const arma::uword b : set) {
      if (work.reached[b] != 0) out[n++] = b;
    }
    return out;
  };
  work.pv = kept(indices_.pv);
  work.pq = kept(indices_.pq);
  return true;
}

void OutagePowerFlow::open(arma::uword k, Workspace& work) const {
  arma::cx_double* ybus = arma::access::rwp(work.admittances.Ybus.values);
  arma::cx_double* yf = arma::access::rwp(work.admittances.Yf.values);
  arma::cx_double* yt = arma::access::rwp(work.admittances.Yt.values);
  for (arma::uword e = first_[k]; e < first_[k + 1]; ++e) {
    arma::cx_double& term = from_side_[e] != 0 ? yf[branch_entry_[e]] : yt[branch_entry_[e]];
    const arma::uword y = ybus_entry_[e];
    work.saved_ybus.emplace_back(y, ybus[y]);
    ybus[y] -= term;
    term = 0.0;
  }
}

bool OutagePowerFlow::solve(const std::vector<arma::uword>& opened, Workspace& work,
                            NumericPowerFlowResults& result) const {
  if (!work.ready) {
    work.admittances = admittances_;
    writableValues(work.admittances.Ybus);
    writableValues(work.admittances.Yf);
    writableValues(work.admittances.Yt);
    work.ready = true;
  }
  work.saved_ybus.clear();
  for (const arma::uword k : opened) open(k, work);
  // Puts every value back as it was, whatever happens in the solve.
  struct Restore {
    const OutagePowerFlow& flow;
    const std::vector<arma::uword>& opened;
    Workspace& work;
    ~Restore() {
      arma::cx_double* ybus = arma::access::rwp(work.admittances.Ybus.values);
      arma::cx_double* yf = arma::access::rwp(work.admittances.Yf.values);
      arma::cx_double* yt = arma::access::rwp(work.admittances.Yt.values);
      for (auto it = work.saved_ybus.rbegin(); it != work.saved_ybus.rend(); ++it) ybus[it->first] = it->second;
      for (const arma::uword k : opened) {
        for (arma::uword e = flow.first_[k]; e < flow.first_[k + 1]; ++e) {
          const arma::uword p = flow.branch_entry_[e];
          if (flow.from_side_[e] != 0) {
            yf[p] = flow.admittances_.Yf.values[p];
          } else {
            yt[p] = flow.admittances_.Yt.values[p];
          }
        }
      }
    }
  } restore{*this, opened, work};

  const PowerFlowOptions& o = options_;
  const arma::uvec& pv = work.cut ? work.pv : indices_.pv;
  const arma::uvec& pq = work.cut ? work.pq : indices_.pq;
  // A slack's part of the slack bus alone has nothing to iterate: the general solver says so.
  if (!(work.cut && !(pv.is_empty() && pq.is_empty()) && solvePinned(work, result))) {
    Logger log;
    result = solveNr(nbus_, nbr_, log, o.verbose(), work.admittances, start_, Sbus_, injections_.I0, injections_.Y0,
                     q_limits_, pv, pq, o.tolerance(), o.max_iter(), o.correction_parameter(), o.max_iter(), o.mu0(),
                     o.control_q_mode());
  }
  if (!result.converged) return false;
  result.bus_types = indices_.types;
  computeBranchPowers(work.admittances, connectivity_, indices_.vd, pv, rates_, Sbase_, o.use_real_flow_for_loading(),
                      result);
  if (work.cut) {
    // The cut-off parts are de-energised, unless solved below as islands of their own.
    for (arma::uword b = 0; b < nbus_; ++b) {
      if (work.reached[b] == 0) {
        result.V[b] = 0.0;
        result.Scalc[b] = 0.0;
      }
    }
    for (arma::uword k = 0; k < nbr_; ++k) {
      if (work.reached[connectivity_.F[k]] == 0 || work.reached[connectivity_.T[k]] == 0) {
        result.Sf[k] = 0.0;
        result.St[k] = 0.0;
        result.Losses[k] = 0.0;
        result.Loading[k] = 0.0;
      }
    }
    for (const arma::uvec& buses : work.parts) {
      if (!solvePart(buses, result)) return false;
    }
  }
  return true;
}

bool OutagePowerFlow::solvePart(const arma::uvec& buses, NumericPowerFlowResults& result) const {
  NumericCircuit part = island_->slice(buses);
  const arma::cx_vec start = startVoltages(part, start_);
  Logger log;
  // No HVDC link in the island: no injections of theirs.
  const IslandPowerFlow solved = runIslandPowerFlow(part, options_, arma::vec(buses.n_elem, arma::fill::zeros), start, log);
  const NumericPowerFlowResults& r = solved.results;
  if (!r.converged) return false;
  result.V.elem(buses) = r.V;
  result.Scalc.elem(buses) = r.Scalc;
  const arma::uvec& branches = part.getBranchOriginalIndices();
  result.Sf.elem(branches) = r.Sf;
  result.St.elem(branches) = r.St;
  result.Losses.elem(branches) = r.Losses;
  result.Loading.elem(branches) = r.Loading;
  return true;
}

// The Newton-Raphson iteration of every power flow (solveNr: the same step search, the same
// reactive-limit control, the same arithmetic on the buses it solves), with the unknowns of the
// cut-off buses pinned (dx = 0 for them, their voltages kept) instead of left out.
bool OutagePowerFlow::solvePinned(Workspace& work, NumericPowerFlowResults& result) const {
  if (!work.pinned) work.pinned = std::make_unique<PinnedNewton>();
  PinnedNewton& n = *work.pinned;
  const arma::sp_cx_mat& Ybus = work.admittances.Ybus;
  const PowerFlowOptions& o = options_;
  const bool control_q = o.control_q_mode() != ReactivePowerControlMode::NoControl;
  const double tolerance = o.tolerance();
  const arma::cx_vec& I0 = injections_.I0;
  const arma::cx_vec& Y0 = injections_.Y0;
  n.Sbus = Sbus_;
  n.pv = indices_.pv;
  n.pq = indices_.pq;
  n.pvpq = arma::join_cols(n.pv, n.pq);
  n.jacobian.keepOrSetPattern(Ybus, n.pq, n.pvpq);
  if (!n.pinCutOff(work.reached)) return false;

  NumericPowerFlowResults results(nbus_, nbr_);
  results.tic();
  // The slack's part has a slack bus and buses to solve: the iteration runs.
  screenTrivialIsland(results, Ybus, n.Sbus, start_, n.pq.n_elem);
  n.V = results.V;
  n.Vm = arma::abs(n.V);
  n.Va = arma::arg(n.V);
  calcPowerInto(Ybus, n.V, n.I, n.Scalc);
  n.dVa.zeros(nbus_);
  n.dVm.zeros(nbus_);
  calcZipModelInto(n.Sbus, I0, Y0, n.Vm, n.S);
  calcFxInto(n.Scalc, n.S, n.pvpq, n.pq, n.f);
  n.pinMismatch(n.f);
  double norm_f = calcFxError(n.f);
  n.Vm_trial.set_size(nbus_);
  n.Va_trial.set_size(nbus_);
  n.V_trial.set_size(nbus_);
  bool converged = norm_f < tolerance;

  bool has_pattern = false;
  while (!converged && results.iterations < o.max_iter()) {
    ++results.iterations;
    n.jacobian.update(Ybus, n.V, n.Vm);
    n.jacobian.pin();
    const PinnableJacobian& J = n.jacobian;
    bool solved = has_pattern ? n.lu.refactorise(J.values().memptr())
                              : n.lu.factorise(J.size(), J.colPtrs().memptr(), J.rowIndices().memptr(),
                                               J.values().memptr());
    has_pattern = true;
    n.dx = n.f;
    solved = solved && n.lu.solve(n.dx.memptr());
    if (!solved) {
      norm_f = std::numeric_limits<double>::infinity();
      break;
    }
    unpackStep(n.dx, n.dVa, n.dVm, n.pq, n.pvpq);

    double mu = o.mu0();
    bool accepted = false;
    for (std::size_t trial = 0; trial < o.max_iter() && mu > tolerance && !accepted; ++trial) {
      for (arma::uword b = 0; b < nbus_; ++b) {
        n.Vm_trial[b] = n.Vm[b] - mu * n.dVm[b];
        n.Va_trial[b] = n.Va[b] - mu * n.dVa[b];
        n.V_trial[b] =
            arma::cx_double(n.Vm_trial[b] * std::cos(n.Va_trial[b]), n.Vm_trial[b] * std::sin(n.Va_trial[b]));
      }
      calcZipModelInto(n.Sbus, I0, Y0, n.Vm_trial, n.S_trial);
      calcPowerInto(Ybus, n.V_trial, n.I, n.Scalc_trial);
      calcFxInto(n.Scalc_trial, n.S_trial, n.pvpq, n.pq, n.f_trial);
      n.pinMismatch(n.f_trial);
      const double e = calcFxError(n.f_trial);
      accepted = e < norm_f;
      if (accepted) {
        n.V.swap(n.V_trial);
        n.Vm.swap(n.Vm_trial);
        n.Va.swap(n.Va_trial);
        n.S.swap(n.S_trial);
        n.Scalc.swap(n.Scalc_trial);
        n.f.swap(n.f_trial);
        norm_f = e;
      }
      mu *= o.correction_parameter();
    }
    // No trial lowered the mismatch: the next iteration would repeat this one.
    if (!accepted) break;

    if (control_q && norm_f < kQControlThreshold && !n.pv.is_empty()) {
      if (controlQLimits(n.Scalc, n.S, n.Sbus, n.pv, n.pq, n.pvpq, q_limits_) > 0) {
        // A bus switched to PQ: the unknowns move, and the Jacobian takes the new pattern.
        n.jacobian.setPattern(Ybus, n.pq, n.pvpq);
        if (!n.pinCutOff(work.reached)) return false;
        calcZipModelInto(n.Sbus, I0, Y0, n.Vm, n.S);
        calcFxInto(n.Scalc, n.S, n.pvpq, n.pq, n.f);
        n.pinMismatch(n.f);
        norm_f = calcFxError(n.f);
        has_pattern = false;
      }
    }
    converged = norm_f <= tolerance;
  }

  results.V.swap(n.V);
  results.Scalc.swap(n.Scalc);
  results.converged = converged;
  results.norm_f = (!converged && !std::isfinite(norm_f)) ? std::numeric_limits<double>::infinity() : norm_f;
  results.toc();
  results.solver = NR;
  result = std::move(results);
  return true;
}

}  // namespace tarvik
