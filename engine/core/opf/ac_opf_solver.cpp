#include "opf/ac_opf_solver.h"

#include <chrono>
#include <complex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/cancellation.h"
#include "common/console.h"
#include "common/logger.h"
#include "common/report_log.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"
#include "opf/ac_opf_subproblem.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/sparse_lu.h"

namespace tarvik {
namespace {

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

arma::uvec allPositions(arma::uword n) { return n == 0 ? arma::uvec() : arma::regspace<arma::uvec>(0, n - 1); }

AcOpfState sizedState(const NumericCircuit& nc) {
  return AcOpfState(nc.getBusCount(), nc.getBranchCount(), nc.getGeneratorCount(), nc.getBatteryCount(),
                    nc.getLoadCount(), nc.getHvdcCount(), nc.getShuntCount());
}

void computeBranchFlows(AcOpfState& s, const NumericCircuitMatrices& m) {
  s.Sf = s.V.elem(m.connectivity.F) % arma::conj(m.admittances.Yf * s.V);
  s.St = s.V.elem(m.connectivity.T) % arma::conj(m.admittances.Yt * s.V);
}

// The units (generators, then batteries) attached to each bus.
struct Unit {
  bool battery;
  arma::uword index;
};

std::vector<std::vector<Unit>> unitsByBus(const NumericCircuit& nc) {
  std::vector<std::vector<Unit>> out(nc.getBusCount());
  const auto collect = [&](const UwordSpMat& C, bool battery) {
    C.sync();
    for (arma::uword j = 0; j < C.n_cols; ++j)
      for (arma::uword k = C.col_ptrs[j]; k < C.col_ptrs[j + 1]; ++k)
        if (C.values[k] != 0) out[C.row_indices[k]].push_back({battery, j});
  };
  collect(nc.generator_data.C, false);
  collect(nc.battery_data.C, true);
  return out;
}

const GeneratorData& blockOf(const NumericCircuit& nc, const Unit& u) {
  return u.battery ? static_cast<const GeneratorData&>(nc.battery_data) : nc.generator_data;
}

// Shares `total` over the units in proportion to their weights (equally when the weights do not
// add up to a positive number) and writes each share through `set`.
template <typename Weight, typename Set>
void share(const std::vector<Unit>& units, double total, Weight weight, Set set) {
  if (units.empty()) return;
  double sum = 0.0;
  for (const Unit& u : units) sum += weight(u);
  const bool equal = !(sum > 0.0) || !std::isfinite(sum);
  for (const Unit& u : units) set(u, total * (equal ? 1.0 / static_cast<double>(units.size()) : weight(u) / sum));
}

double& unitP(AcOpfState& s, const Unit& u) { return u.battery ? s.battery_p[u.index] : s.generator_p[u.index]; }
double& unitQ(AcOpfState& s, const Unit& u) { return u.battery ? s.battery_q[u.index] : s.generator_q[u.index]; }

// The units' share of a reactive injection at bus b, by Qmax - Qmin.
void shareReactive(AcOpfState& s, const NumericCircuit& nc, const std::vector<Unit>& at_bus, double total) {
  std::vector<Unit> active;
  for (const Unit& u : at_bus)
    if (blockOf(nc, u).active[u.index] != 0) active.push_back(u);
  share(
      active, total, [&](const Unit& u) { return blockOf(nc, u).Qmax[u.index] - blockOf(nc, u).Qmin[u.index]; },
      [&](const Unit& u, double q) { unitQ(s, u) = q; });
}

// Per bus: the units' active (after shedding) and reactive injection (p.u.).
arma::cx_vec unitInjections(const AcOpfState& s, const NumericCircuit& nc) {
  arma::vec P = multiply(nc.generator_data.C, arma::vec(s.generator_p - s.generator_shedding));
  arma::vec Q = multiply(nc.generator_data.C, s.generator_q);
  if (nc.getBatteryCount() > 0) {
    P += multiply(nc.battery_data.C, s.battery_p);
    Q += multiply(nc.battery_data.C, s.battery_q);
  }
  return arma::cx_vec(P, Q);
}

// The slack and PV buses of the circuit, or of each island, in whole-circuit positions.
std::pair<std::vector<arma::uword>, std::vector<arma::uword>> slackAndPvBuses(
    const NumericCircuitMatrices& matrices, const std::vector<NumericCircuitMatrices>& islands) {
  std::vector<arma::uword> vd, pv;
  if (islands.size() <= 1) {
    vd.assign(matrices.indices.vd.begin(), matrices.indices.vd.end());
    pv.assign(matrices.indices.pv.begin(), matrices.indices.pv.end());
    return {vd, pv};
  }
  for (const NumericCircuitMatrices& island : islands) {
    for (const arma::uword b : island.indices.vd) vd.push_back(island.bus_original_indices[b]);
    for (const arma::uword b : island.indices.pv) pv.push_back(island.bus_original_indices[b]);
  }
  return {vd, pv};
}

// The units at slack and PV buses inject what the solved voltages require there: the LP sees no
// balance row at a slack bus (its P ignores the losses) and no reactive row at a PV bus.
void makeDispatchPhysical(AcOpfState& s, const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                          const std::vector<NumericCircuitMatrices>& islands) {
  const std::vector<std::vector<Unit>> units = unitsByBus(nc);
  const Injections& inj = matrices.injections;
  const arma::cx_vec others = s.Sbus - unitInjections(s, nc);
  const arma::cx_vec needed = s.Scalc - calcZipModel(others, inj.I0, inj.Y0, arma::abs(s.V));
  const auto [vd, pv] = slackAndPvBuses(matrices, islands);

  for (const arma::uword b : vd) {
    std::vector<Unit> free;
    double fixed = 0.0;
    for (const Unit& u : units[b]) {
      const GeneratorData& block = blockOf(nc, u);
      if (block.active[u.index] == 0) continue;
      if (block.dispatchable[u.index] != 0) free.push_back(u);
      else fixed += unitP(s, u) - (u.battery ? 0.0 : s.generator_shedding[u.index]);
    }
    share(
        free, needed[b].real() - fixed, [&](const Unit& u) { return blockOf(nc, u).Pmax[u.index]; },
        [&](const Unit& u, double p) { unitP(s, u) = p; });
  }
  for (const std::vector<arma::uword>* buses : {&vd, &pv})
    for (const arma::uword b : *buses) shareReactive(s, nc, units[b], needed[b].imag());
  s.Sbus = others + unitInjections(s, nc);
}

// Where the loop starts its PF steps when no OPF step was accepted: the start voltages and the
// compiled injections.
AcOpfState startState(const NumericCircuit& nc, const NumericCircuitMatrices& m, const arma::cx_vec& V0) {
  AcOpfState s = sizedState(nc);
  const double Sbase = nc.Sbase;
  s.V = V0;
  s.Vm = arma::abs(V0);
  s.Va = arma::arg(V0);
  s.Sbus = m.injections.S0;
  s.Scalc = calcPower(m.admittances.Ybus, V0);
  const GeneratorData& gen = nc.generator_data;
  s.generator_p = gen.P % arma::conv_to<arma::vec>::from(gen.active) / Sbase;
  s.generator_q = gen.Q % arma::conv_to<arma::vec>::from(gen.active) / Sbase;
  const BatteryData& batt = nc.battery_data;
  s.battery_p = batt.P % arma::conv_to<arma::vec>::from(batt.active) / Sbase;
  s.battery_q = batt.Q % arma::conv_to<arma::vec>::from(batt.active) / Sbase;
  s.error = calcFxError(calcFx(s.Scalc, calcZipModel(s.Sbus, m.injections.I0, m.injections.Y0, s.Vm),
                               m.indices.pvpq, m.indices.pq));
  computeBranchFlows(s, m);
  for (arma::uword b = 0; b < s.bus_types.size(); ++b) s.bus_types[b] = static_cast<int>(m.indices.types[b]);
  return s;
}

// Newton direction [dVa; dVm] of the mismatch f on one island (or the whole circuit); the
// increments stay zero when its Jacobian cannot be factorised.
void islandDirection(const arma::sp_cx_mat& Ybus, const arma::uvec& buses, const arma::uvec& pq,
                     const arma::uvec& pvpq, const AcOpfState& W, const arma::cx_vec& S, arma::vec& dVa,
                     arma::vec& dVm) {
  const arma::cx_vec V = W.V.elem(buses);
  const arma::vec Vm = arma::abs(V);
  const arma::cx_vec Scalc = W.Scalc.elem(buses);
  const arma::cx_vec Sspec = S.elem(buses);
  arma::vec dx = calcFx(Scalc, Sspec, pvpq, pq);
  if (dx.is_empty()) return;
  SparseLu<double> lu;
  if (!lu.factorise(buildJacobian(Ybus, V, Vm, pq, pvpq)) || !lu.solve(dx.memptr())) return;
  for (arma::uword i = 0; i < pvpq.n_elem; ++i) dVa[buses[pvpq[i]]] = dx[i];
  for (arma::uword i = 0; i < pq.n_elem; ++i) dVm[buses[pq[i]]] = dx[pvpq.n_elem + i];
}

void toSystemUnits(AcOpfState& B, const NumericCircuit& nc) {
  const double Sbase = nc.Sbase;
  const arma::vec rates = nc.getBranchRates() / Sbase;
  B.Scalc *= Sbase;
  B.loading = arma::real(B.Sf) / (rates + 1e-20);
  B.Sf *= Sbase;
  B.St *= Sbase;
  B.losses = B.Sf + B.St;
  B.generator_p *= Sbase;
  B.battery_p *= Sbase;
  B.load_shedding *= Sbase;
  B.hvdc_flows *= Sbase;
  B.hvdc_loading = B.hvdc_flows / (nc.hvdc_data.rates + 1e-20);
  // Out-of-service units cost nothing, their fixed part included.
  B.generator_cost = nc.generator_data.getCost(B.generator_p, false) %
                     arma::conv_to<arma::vec>::from(nc.generator_data.active != 0);
  B.battery_cost = B.battery_p % nc.battery_data.cost_b;
  B.load_shedding_cost = arma::abs(B.load_shedding) % nc.load_data.cost;
}

}  // namespace

void correctAcOpfStep(AcOpfState& W, const AcOpfCorrectionInput& in) {
  const NumericCircuitMatrices& m = in.matrices;
  const Injections& inj = m.injections;
  const arma::sp_cx_mat& Ybus = m.admittances.Ybus;
  arma::uvec pq = m.indices.pq, pv = m.indices.pv, pvpq = m.indices.pvpq;
  const arma::uword nbus = W.V.n_elem;

  W.V = in.V_start;
  W.Sbus = in.Sbus;
  arma::vec Va = arma::arg(W.V), Vm = arma::abs(W.V);
  arma::vec dVa(nbus, arma::fill::zeros), dVm(nbus, arma::fill::zeros);
  arma::cx_vec S = calcZipModel(W.Sbus, inj.I0, inj.Y0, Vm);
  W.Scalc = calcPower(Ybus, W.V);
  W.error = calcFxError(calcFx(W.Scalc, S, pvpq, pq));
  W.solver = NR;

  if (W.error > in.tolerance) {
    if (in.islands.empty()) {
      islandDirection(Ybus, allPositions(nbus), pq, pvpq, W, S, dVa, dVm);
    } else {
      for (const NumericCircuitMatrices& island : in.islands)
        islandDirection(island.admittances.Ybus, island.bus_original_indices, island.indices.pq,
                        island.indices.pvpq, W, S, dVa, dVm);
    }

    double step = in.mu0;
    double err = W.error;
    bool improved = false;
    std::size_t k = 0;
    while (k < in.max_iter && step > in.tolerance) {
      const arma::vec Vm_t = Vm - step * dVm;
      const arma::vec Va_t = Va - step * dVa;
      arma::cx_vec V_t(nbus);
      for (arma::uword b = 0; b < nbus; ++b) V_t[b] = std::polar(1.0, Va_t[b]) * Vm_t[b];
      const arma::cx_vec S_t = calcZipModel(W.Sbus, inj.I0, inj.Y0, Vm_t);
      const arma::cx_vec Scalc_t = calcPower(Ybus, V_t);
      err = calcFxError(calcFx(Scalc_t, S_t, pvpq, pq));
      improved = err < W.error;
      if (improved) {
        Vm = Vm_t;
        Va = Va_t;
        W.V = V_t;
        W.Scalc = Scalc_t;
        W.error = err;
      }
      step *= in.step_factor;
      if (in.verbose > 2) {
        if (k == 0) ConsoleText() << "error: " << err << std::endl;
        else ConsoleText() << "Backtracking error: " << err << ", mu: " << step << std::endl;
      }
      ++k;
      if (improved) break;
    }
    // A search without improvement leaves the start voltages, reported with the error of its last trial.
    W.error = err;
    if (k > 1 && !improved) return;

    if (in.control_q_mode != ReactivePowerControlMode::NoControl && err < 0.01 && !pv.is_empty()) {
      // The units' reactive power at a PV bus is what it injects beyond the rest of its specified
      // injection; a bus whose units leave their limits becomes PQ with the units at the limit.
      const arma::cx_vec units = unitInjections(W, in.nc);
      arma::cx_vec S_ctrl = W.Sbus - arma::cx_vec(arma::zeros<arma::vec>(nbus), arma::imag(units));
      const arma::cx_vec Sspec = calcZipModel(S_ctrl, inj.I0, inj.Y0, Vm);
      const arma::uvec pv_before = pv;
      if (controlQLimits(W.Scalc, Sspec, S_ctrl, pv, pq, pvpq, in.q_limits) > 0) {
        const std::vector<std::vector<Unit>> by_bus = unitsByBus(in.nc);
        for (const arma::uword b : pv_before) {
          if (arma::any(pv == b)) continue;
          // S_ctrl holds the rest of the bus's injection plus the limit, which the units now inject.
          shareReactive(W, in.nc, by_bus[b], S_ctrl[b].imag() - (W.Sbus[b].imag() - units[b].imag()));
          W.Sbus[b] = S_ctrl[b];
        }
        S = calcZipModel(W.Sbus, inj.I0, inj.Y0, Vm);
        W.error = calcFxError(calcFx(W.Scalc, S, pvpq, pq));
      }
    }
  }

  computeBranchFlows(W, m);
  const arma::vec P = arma::abs(arma::real(W.Sf));
  for (arma::uword k = 0; k < P.n_elem; ++k) W.branch_overload[k] = in.rates[k] < P[k] ? P[k] - in.rates[k] : 0.0;
}

AcOpfState solveAcOpfTimeStep(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                              const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                              const NonlinearOpfOptions& options) {
  const std::int64_t started = steadyNow();
  const double Sbase = nc.Sbase;
  if (V0.n_elem != nc.getBusCount()) {
    throw std::invalid_argument("AC OPF: " + std::to_string(V0.n_elem) + " start voltages for " +
                                std::to_string(nc.getBusCount()) + " buses");
  }
  if (!arma::any(nc.bus_data.active)) {
    // No bus in service: nothing to dispatch.
    AcOpfState empty = sizedState(nc);
    empty.hvdc_loading.zeros(nc.getHvdcCount());
    empty.error = 0.0;
    empty.solver = NR;
    empty.converged = true;
    return empty;
  }
  AcOpfState W = sizedState(nc);
  AcOpfState B;
  W.V = V0;
  computeBranchFlows(W, matrices);
  arma::vec Pf = arma::real(W.Sf), Pt = arma::real(W.St);
  const arma::vec rates = nc.getBranchRates() / Sbase;
  Logger log;
  const QLimits q_limits =
      compute_reactive_power_limits(nc.generator_data, nc.battery_data, nc.hvdc_data, Sbase, log, false);
  arma::vec gen_cost = nc.generator_data.cost_b;
  const arma::vec battery_cost = nc.battery_data.cost_b;
  const AcOpfState start = startState(nc, matrices, V0);
  double dvm = options.max_vm(), dva = options.max_va();
  std::size_t counter = 0, i = 1;
  bool pf_mode = false, stop = false, converged = false;
  const int verbose = options.verbose();

  while (true) {
    throwIfCancelled();
    if (i >= options.max_iter() || stop) {
      converged = false;
      break;
    }
    if (pf_mode) {
      // A PF step starts from the best state (its dispatch and specified powers).
      W = B.V.is_empty() ? start : B;
      const arma::cx_vec S = W.Sbus, V_start = W.V;
      correctAcOpfStep(W, {.nc = nc,
                           .matrices = matrices,
                           .islands = islands,
                           .Sbus = S,
                           .V_start = V_start,
                           .mu0 = options.mu0(),
                           .q_limits = q_limits,
                           .rates = rates,
                           .max_iter = options.max_iter(),
                           .step_factor = 0.5,
                           .tolerance = options.tolerance(),
                           .control_q_mode = options.control_q_mode(),
                           .verbose = verbose});
    } else {
      const arma::cx_vec V = W.V;
      W = solveAcOpfSubproblem({.nc = nc,
                                .matrices = matrices,
                                .islands = islands,
                                .V = V,
                                .mu = options.mu0(),
                                .gen_cost = gen_cost,
                                .battery_cost = battery_cost,
                                .overload_cost = nc.branch_data.overload_cost,
                                .Pf = Pf,
                                .Pt = Pt,
                                .rates = rates,
                                .flow_control = options.flow_control(),
                                .voltage_control = options.voltage_control(),
                                .solver = options.solver(),
                                .direct_q_control = options.control_q_mode() == ReactivePowerControlMode::Direct,
                                .dvm_max = dvm,
                                .dva_max = dva,
                                .verbose = verbose});
    }
    if (verbose > 0) {
      ConsoleText() << ">Iteration: " << i << "\tError: " << W.error << " " << (pf_mode ? "(PF)" : "(OPF)")
                << " limits [dvm max: " << dvm << ", dva max: " << dva << "] \n";
    }

    if (B.error <= W.error) {
      dvm *= 0.5;
      dva *= 0.5;
      ++counter;
      if (counter > 5 || !W.optimal || W.error / B.error > 2.0) {
        if (pf_mode) stop = true;
        else pf_mode = true;
      }
    } else {
      B = W;
      Pf = arma::real(W.Sf);
      Pt = arma::real(W.St);
      dvm *= 1.2;
      dva *= 1.2;
      counter = 0;
    }
    converged = W.error < options.tolerance();
    gen_cost = nc.generator_data.getCost(W.generator_p * Sbase, true);
    if (verbose > 1) reportAcOpfIteration(i, nc, W, Pf, Pt);
    ++i;
    if (converged) break;
  }

  if (B.V.is_empty()) {
    B = start;
    converged = false;
  }
  B.solver = NR;
  B.iterations = i - 1;
  B.converged = converged;
  if (verbose > 1) reportAcOpfIteration(i, nc, B, Pf, Pt);
  makeDispatchPhysical(B, nc, matrices, islands);
  // Buses out of service have no voltage.
  for (arma::uword b = 0; b < B.V.n_elem; ++b) {
    if (nc.bus_data.active[b] == 0) {
      B.V[b] = 0.0;
      B.Scalc[b] = 0.0;
    }
  }
  toSystemUnits(B, nc);
  B.start = started;
  B.recordElapsed();
  return B;
}

void reportAcOpfIteration(std::size_t iteration, const NumericCircuit& nc, const AcOpfState& state,
                          const arma::vec& Pf, const arma::vec& Pt) {
  const double Sbase = nc.Sbase;
  const arma::cx_vec load = nc.load_data.Sbus(false);
  const arma::vec PG = multiply(nc.generator_data.C, state.generator_p) * Sbase;
  const arma::vec QG = multiply(nc.generator_data.C, state.generator_q) * Sbase;
  const arma::cx_vec err = (state.Scalc - state.Sbus) * Sbase;
  const arma::vec rates = nc.getBranchRates();
  const arma::vec losses = (Pf + Pt) * Sbase;
  const arma::vec loading = arma::abs(Pf * Sbase) / rates * 100.0;
  const std::string rule(116, '-');

  ConsoleText() << rule << "\n"
            << "Iteration: " << iteration << "\n"
            << "Error: " << state.error << "\n"
            << "Losses: " << (arma::accu(losses) / arma::accu(PG) * 100.0) << "% \n";
  ConsoleText() << getTable({nc.bus_data.names, nc.bus_data.getTypeNames(), PG, QG, arma::vec(arma::real(load)),
                         arma::vec(arma::imag(load)), arma::vec(arma::real(err)), arma::vec(arma::imag(err)), state.Vm,
                         state.Va, state.bus_voltage_deviation},
                        {"names", "types", "PG (MW)", "QG (MVAr)", "PD (MW)", "QD (MVAr)", "P err (MW)",
                         "Q err (MVAr)", "Vm", "Va", "Vm (slacks)"})
            << "\n";
  ConsoleText() << getTable({nc.branch_data.names, rates, arma::vec(Pf * Sbase), arma::vec(Pt * Sbase), losses, loading,
                         arma::vec(state.branch_overload * Sbase)},
                        {"names", "Rates(MW)", "Pf (MW)", "Pt (MW)", "losses (MW)", "loading(%)", "Overload (MW)"})
            << "\n";
  ConsoleText() << "Total voltage deviation: " << arma::accu(state.bus_voltage_deviation) << "\n"
            << "Total overload: " << arma::accu(state.branch_overload) << "\n"
            << "Total losses: " << arma::accu(state.losses) << "\n"
            << "Total generation cost: " << arma::accu(state.generator_cost) << "\n"
            << "Total battery cost: " << arma::accu(state.battery_cost) << "\n"
            << "Total load shedding cost: " << arma::accu(state.load_shedding_cost) << "\n"
            << rule << "\n";
}

}  // namespace tarvik
