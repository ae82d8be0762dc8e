// Newton-Raphson power flows of one island with branches opened. Unknowns x = [Va(pv, pq);
// Vm(pq)], mismatch f(x) = [Re(Scalc - S)(pv, pq); Im(Scalc - S)(pq)] with Scalc = V o conj(Ybus V)
// and S the specified injections (ZIP model, injections positive into the grid); each step solves
// J dx = f and takes x - mu dx. Opening branch k takes its terms out of the admittances:
//   Ybus(f, :) -= Yf(k, :),  Ybus(t, :) -= Yt(k, :),  Yf(k, :) = Yt(k, :) = 0,
// values only, on unchanged patterns. Buses cut off without a PV or slack bus are pinned in the
// Jacobian (identity rows and columns, zero mismatch): dx = 0 there, and they are reported
// de-energised (V = 0, no flow on their branches, their load unserved).
#include "power_flow/outage_power_flow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/logger.h"
#include "numeric/bus_ties.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/branch_results.h"
#include "power_flow/compressed_column.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_driver.h"
#include "power_flow/tied_island_power_flow.h"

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

}  // namespace

OutagePowerFlow::Workspace::Workspace() = default;
OutagePowerFlow::Workspace::~Workspace() = default;
OutagePowerFlow::Workspace::Workspace(Workspace&&) noexcept = default;
OutagePowerFlow::Workspace& OutagePowerFlow::Workspace::operator=(Workspace&&) noexcept = default;

OutagePowerFlow::~OutagePowerFlow() = default;

OutagePowerFlow::OutagePowerFlow(NumericCircuit& island_in, const PowerFlowOptions& options, const arma::cx_vec& start)
    : island_(&island_in),
      island_buses_(island_in.getBusCount()),
      island_branches_(island_in.getBranchCount()),
      solved_(&island_in),
      nbus_(island_in.getBusCount()),
      nbr_(island_in.getBranchCount()),
      options_(options),
      Sbase_(island_in.Sbase),
      start_(start),
      island_start_(start),
      connectivity_(0, 0) {
  if (options.solver_type() != SolverType::NR || options.verbose() || options.distributed_slack() ||
      island_in.getHvdcCount() != 0 || start.n_elem != nbus_ || nbus_ == 0) {
    return;
  }
  if (hasBusTieCandidate(island_in.branch_data)) {
    // The spread takes the merged buses' types from the solution, which reactive-limit control
    // may change: such islands are left to the general path.
    if (options.control_q_mode() != ReactivePowerControlMode::NoControl) return;
    Logger log;  // what the ties' search says, the general path's power flows say too
    std::optional<BusTies> found = findBusTies(island_in, log);
    if (!found) return;
    ties_ = std::make_unique<BusTies>(std::move(*found));
    solved_ = &ties_->merged;
    nbus_ = ties_->merged.getBusCount();
    nbr_ = ties_->merged.getBranchCount();
    // As the tied-island power flow starts its merged island: each group from its source bus.
    start_.set_size(nbus_);
    for (arma::uword g = 0; g < nbus_; ++g) start_[g] = start[ties_->source[g]];
    spread_ = std::make_unique<TiedIslandSpread>(island_in, *ties_, options,
                                                 arma::vec(island_buses_, arma::fill::zeros));
    merged_position_.assign(island_branches_, kTie);
    const arma::uvec& kept = ties_->merged.branch_data.original_indices;
    for (arma::uword k = 0; k < kept.n_elem; ++k) merged_position_[kept[k]] = k;
    if (nbus_ == 0) return;
  }
  NumericCircuit& island = ties_ ? ties_->merged : island_in;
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
    energising_[b] = type == BusType::PV || type == BusType::VD ? 1 : 0;
  }
  // A pinned unknown keeps the diagonal entry of its row and column of the Jacobian, which a bus
  // has when Ybus stores its diagonal (opening branches changes values only).
  unpinnable_.assign(nbus_, 0);
  for (const arma::uvec* set : {&indices_.pv, &indices_.pq}) {
    for (const arma::uword b : *set) unpinnable_[b] = findEntry(Ybus, b, b) == Ybus.n_nonzero ? 1 : 0;
  }
  usable_ = true;
}

bool OutagePowerFlow::keepsWhole(const std::vector<arma::uword>& opened) const {
  if (opened.empty()) return true;
  if (opened.size() != 1) return false;
  const arma::uword k = ties_ ? merged_position_[opened[0]] : opened[0];
  return k != kTie && bridge_[k] == 0;
}

const std::vector<arma::uword>* OutagePowerFlow::solvedOpened(const std::vector<arma::uword>& opened,
                                                              Workspace& work) const {
  if (!ties_) return &opened;
  work.merged_opened.clear();
  for (const arma::uword k : opened) {
    if (merged_position_[k] == kTie) return nullptr;
    work.merged_opened.push_back(merged_position_[k]);
  }
  return &work.merged_opened;
}

bool OutagePowerFlow::prepare(const std::vector<arma::uword>& island_opened, Workspace& work) const {
  // Opening a tie changes which buses are one.
  const std::vector<arma::uword>* solved_opened = solvedOpened(island_opened, work);
  if (!solved_opened) return false;
  const std::vector<arma::uword>& opened = *solved_opened;
  if (keepsWhole(island_opened)) {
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

bool OutagePowerFlow::pinnable(const Workspace& work) const {
  for (arma::uword b = 0; b < nbus_; ++b) {
    if (work.reached[b] == 0 && unpinnable_[b] != 0) return false;
  }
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
  if (!ties_) return solveOpened(opened, work, result);
  if (!solveOpened(work.merged_opened, work, work.merged)) return false;
  spread_->spread(work.merged, result);
  if (work.cut) {
    // The spread leaves specified injections at the cut-off buses and flows on their ties.
    const arma::uvec& group = ties_->group;
    const arma::uvec& F = island_->branch_data.getF();
    for (arma::uword b = 0; b < island_buses_; ++b) {
      if (work.reached[group[b]] == 0) result.Scalc[b] = 0.0;
    }
    for (const arma::uword k : ties_->tree) {
      if (work.reached[group[F[k]]] == 0) {
        result.Sf[k] = 0.0;
        result.St[k] = 0.0;
        result.Losses[k] = 0.0;
        result.Loading[k] = 0.0;
      }
    }
    // A cut-off part with a unit is an island of the island's own buses, which its power flow
    // solves with its own ties, as the general path does.
    for (const arma::uvec& groups : work.parts) {
      work.part_buses.clear();
      for (arma::uword b = 0; b < island_buses_; ++b) {
        if (std::binary_search(groups.begin(), groups.end(), group[b])) work.part_buses.push_back(b);
      }
      if (!solvePart(*island_, island_start_, arma::uvec(work.part_buses), result)) return false;
    }
  }
  return true;
}

bool OutagePowerFlow::solveOpened(const std::vector<arma::uword>& opened, Workspace& work,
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
  // The cut-off buses are pinned, so the Jacobian keeps the island's pattern, unless one cannot
  // be, or the slack's part is the slack bus alone (nothing to iterate: the solver says so on the
  // slack's part's own sets).
  const bool pin = work.cut && !(pv.is_empty() && pq.is_empty()) && pinnable(work);
  if (pin) {
    work.pinned.resize(nbus_);
    for (arma::uword b = 0; b < nbus_; ++b) work.pinned[b] = work.reached[b] == 0 ? 1 : 0;
    ++work.pinned_solves;
  }
  result = solveNr({.nbus = nbus_, .nbr = nbr_, .Ybus = work.admittances.Ybus, .V0 = start_, .Sbus = Sbus_,
                    .I0 = injections_.I0, .Y0 = injections_.Y0, .q_limits = q_limits_,
                    .pinned = pin ? &work.pinned : nullptr, .changing_admittances = true},
                   pin ? indices_.pv : pv, pin ? indices_.pq : pq,
                   {.tolerance = o.tolerance(), .max_iter = o.max_iter(), .control_q_mode = o.control_q_mode(),
                    .verbose = o.verbose()},
                   {.mu0 = o.mu0(), .correction_parameter = o.correction_parameter(), .max_backtracks = o.max_iter()},
                   work.newton);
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
    // With ties, the parts are solved as islands of the island, after the spread.
    if (!ties_) {
      for (const arma::uvec& buses : work.parts) {
        if (!solvePart(*island_, start_, buses, result)) return false;
      }
    }
  }
  return true;
}

std::optional<std::complex<double>> OutagePowerFlow::deEnergisedLoad(const Workspace& work) const {
  // A cut-off part is either solved as an island of its own or, when none of them has a PV or
  // slack bus, left de-energised (prepare() refuses the two kinds together).
  if (!work.cut || !work.parts.empty()) return std::nullopt;
  arma::cx_vec V(nbus_);
  for (arma::uword b = 0; b < nbus_; ++b) V[b] = work.reached[b] == 0 ? 0.0 : 1.0;
  return unservedLoad(solved_->load_data, V);
}

bool OutagePowerFlow::solvePart(const NumericCircuit& circuit, const arma::cx_vec& circuit_start,
                                const arma::uvec& buses, NumericPowerFlowResults& result) const {
  NumericCircuit part = circuit.slice(buses);
  const arma::cx_vec start = startVoltages(part, circuit_start);
  Logger log;
  // No HVDC link in the island: no injections of theirs. The workers' parts borrow their Newton
  // workspaces from the island they are cut from.
  const IslandPowerFlow solved = runIslandPowerFlow(part, options_, arma::vec(buses.n_elem, arma::fill::zeros), start, log,
                                                    {.workspaces = &circuit.solverCache()});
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

}  // namespace tarvik
