// The AC optimal power flow of one time step as a sequence of linear programs in a trust region
// (per unit; x the accepted iterate: the voltages V and the units' dispatch P, Q).
//   program:    d = argmin m(d), the linearised problem of ac_opf_subproblem.cpp around x, with
//               |dVa| <= r min(max_va, kAngleReach), |dVm| <= r min(max_vm, kMagnitudeReach) and
//               |P - P(x)| <= r s_u (Pmax - Pmin), s_u each unit's share of the region
//   candidate:  y = x - d, its balance corrected by Newton steps on the power flow, the dispatch held
//   merit:      phi = cost + rho (|Re imbalance|_1 + |Im imbalance|_1) + overload price * overload
//               + rho * voltage deviation, rho above every price of the input
//   ratio:      q = (phi(x) - phi(y)) / (phi(x) - m(d)), actual over predicted decrease
//   update:     y accepted when q >= kAcceptRatio; then r = min(kWiden r, kFullRadius) when q >= kGoodRatio and
//               r = kNarrow r when q < kPoorRatio; a rejected step sets r = kNarrow min(r, |d|)
//   stop:       converged when x balances within the tolerance and m, with the whole region
//               (r = 1, every unit's whole share), predicts less than kOptimalityGap (1 + |phi|),
//               or predicts that little within a narrower region after the whole region's step was
//               rejected at x; given up after more than kMaxFailedSteps rejections in a row or
//               max_iter - 1 programs, the reason named in the state's notes.
//   restart:    with the set points held, a search whose whole region predicts no decrease at an
//               x that leaves more than kStalledImbalance tolerances of imbalance has stalled; it
//               is made once more from the power flow of the start dispatch (correctStep at the
//               start), whose answer is kept when it converges.
// The correction of a candidate (correctStep) holds the dispatch: newtonCorrection solves the power
// flow of the candidate's specified injections Sbus,
//   f(V) = [Re(Scalc - S) at the angle buses; Im(Scalc - S) at the magnitude buses and the floating
//           ones],  S = ZIP(Sbus, I0, Y0, |V|),
//   J [dVa; dVm] = f,  V <- |V| - dVm at angle Va - dVa,  kept while |f| falls, at most
//   kCorrectionSteps times, until |f| < kCorrectionTarget tolerance;
// then the units at slack buses take the P and those at slack and PV buses the Q that the voltages
// need there (shareWithin: by Pmax and by Qmax - Qmin, each within its limits, the reactive ones
// when they are kept), and what a slack bus's units cannot take moves to the cheapest dispatchable
// generator of the island with room (the dearest for a surplus). Up to kBalanceRounds such rounds, twice as many with free set points,
// where a held bus whose units cannot give what its voltage needs floats (PQ with its units at
// their limit) and is solved again.
#include "opf/ac_opf_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/cancellation.h"
#include "common/console.h"
#include "common/logger.h"
#include "common/report_log.h"
#include "lp_interface/lp_solution.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"
#include "opf/ac_opf_subproblem.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/power_flow_equations.h"
#include "run/sparse_lu.h"

namespace tarvik {
namespace {

// Trust region: a step is accepted when the merit falls by at least kAcceptRatio of what its
// program predicted; the region widens after a step that did at least kGoodRatio of it and
// narrows after a rejected step or one below kPoorRatio.
constexpr double kAcceptRatio = 0.1;
constexpr double kPoorRatio = 0.25;
constexpr double kGoodRatio = 0.75;
constexpr double kWiden = 2.0;
constexpr double kNarrow = 0.25;
// The largest trust region: the moves the options and the units' ranges allow.
constexpr double kFullRadius = 1.0;
// The voltage increments of a step stay within r * min(max_vm, kMagnitudeReach) and
// r * min(max_va, kAngleReach): the linearised balances hold over moves of a few hundredths of a
// per unit, and wider ones (the options' defaults, 1 p.u. and 6.28 rad) lead the program to steps
// whose correction undoes them. On the IEEE 118 day this takes the steps to the optimum from about
// 13.8 to 11.5 programs each. A caller's tighter bound is kept as given.
constexpr double kVoltageReach = 0.03;
constexpr double kMagnitudeReach = kVoltageReach * 1.0;  // p.u., 3 % of the default max_vm
constexpr double kAngleReach = kVoltageReach * 6.28;     // rad, 3 % of the default max_va
// Rejected steps in a row after which the search gives up.
constexpr std::size_t kMaxFailedSteps = 12;
// Merit changes within this fraction of the merit are rounding.
constexpr double kMeritNoise = 1e-10;
// Price of a unit of imbalance (and of a voltage slack) over the largest price of the input: an
// exact penalty, above every bus price the program can have.
constexpr double kImbalancePriceFactor = 10.0;
// Newton steps of the correction of a step, and the fraction of the tolerance they aim at.
constexpr std::size_t kCorrectionSteps = 4;
constexpr double kCorrectionTarget = 1e-2;
// Rounds of the correction that move what the slack units cannot take to other units.
constexpr std::size_t kBalanceRounds = 3;
// A step is optimal when its program predicts less than this fraction of the merit.
constexpr double kOptimalityGap = 1e-4;
// A reactive bound that stands for none (the LP layer's infinity), when the units' reactive
// limits are not kept.
constexpr double kUnlimited = 1e20;
// Added to a rate before dividing by it, so that a branch or link without a rate has a finite
// (huge) loading instead of a division by zero.
constexpr double kRateGuard = 1e-20;
// A unit's share of the region after its move turned back, and its growth while it keeps on;
// moves below kNegligibleMove (p.u.) have no direction.
constexpr double kTurnBack = 0.5;
constexpr double kKeepOn = 1.5;
constexpr double kNegligibleMove = 1e-9;
// A branch's flow rows enter the program once the flow at its worse end comes within this
// fraction of its rate, at an iterate or at a candidate step; far from their rates they cannot
// bind and are left out.
constexpr double kFlowWatch = 0.9;
// An accepted step that predicted at most this many times the optimality gap has the next
// program asked with the whole region.
constexpr double kVerifyAhead = 4.0;
// The imbalance, in tolerances, beyond which a search that the whole region cannot balance has
// stalled (a smaller one is worth less than the optimality gap, and the next steps remove it).
constexpr double kStalledImbalance = 100.0;
// Shedding (MW or MVAr) below this is the solver's rounding, not worth a line of the log.
constexpr double kShedNoise = 1e-6;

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

// The two families of units the dispatch moves.
enum class UnitBlock { Generators, Batteries };

// The units (generators, then batteries) attached to each bus.
struct Unit {
  bool battery;
  arma::uword index;
};

std::vector<std::vector<Unit>> unitsByBus(const NumericCircuit& nc) {
  std::vector<std::vector<Unit>> out(nc.getBusCount());
  const auto collect = [&](const UwordSpMat& C, UnitBlock family) {
    C.sync();
    for (arma::uword j = 0; j < C.n_cols; ++j)
      for (arma::uword k = C.col_ptrs[j]; k < C.col_ptrs[j + 1]; ++k)
        if (C.values[k] != 0) out[C.row_indices[k]].push_back({family == UnitBlock::Batteries, j});
  };
  collect(nc.generator_data.C, UnitBlock::Generators);
  collect(nc.battery_data.C, UnitBlock::Batteries);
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

// The units' shares of a bus's total, each within its limits [lo, hi]: a unit whose share lies
// beyond a limit holds that limit and the rest of the total is shared again among the others, so
// that the bus loses only what no unit has room for. `get` gives each unit's value to write.
template <typename Weight, typename Get, typename Lo, typename Hi>
void shareWithin(std::vector<Unit> free, double total, Weight weight, Get get, Lo lo, Hi hi) {
  while (!free.empty()) {
    share(free, total, weight, [&](const Unit& u, double v) { get(u) = v; });
    std::vector<Unit> inside;
    for (const Unit& u : free) {
      double& v = get(u);
      if (v >= lo(u) && v <= hi(u)) {
        inside.push_back(u);
        continue;
      }
      v = std::clamp(v, lo(u), hi(u));
      total -= v;
    }
    if (inside.size() == free.size()) break;
    free = std::move(inside);
  }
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

// Where the search starts: the start voltages and the compiled injections, each dispatchable
// unit brought within its active limits.
AcOpfState startState(const NumericCircuit& nc, const NumericCircuitMatrices& m,
                      const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0) {
  AcOpfState s = sizedState(nc);
  const double Sbase = nc.Sbase;
  s.V = V0;
  s.Vm = arma::abs(V0);
  s.Va = arma::arg(V0);
  s.Scalc = calcPower(m.admittances.Ybus, V0);
  const GeneratorData& gen = nc.generator_data;
  s.generator_p = gen.P % arma::conv_to<arma::vec>::from(gen.active) / Sbase;
  s.generator_q = gen.Q % arma::conv_to<arma::vec>::from(gen.active) / Sbase;
  const BatteryData& batt = nc.battery_data;
  s.battery_p = batt.P % arma::conv_to<arma::vec>::from(batt.active) / Sbase;
  s.battery_q = batt.Q % arma::conv_to<arma::vec>::from(batt.active) / Sbase;
  const arma::cx_vec compiled_units = unitInjections(s, nc);
  const auto clampUnits = [&](arma::vec& p, const GeneratorData& block) {
    for (arma::uword k = 0; k < block.nelm; ++k)
      if (block.active[k] != 0 && block.dispatchable[k] != 0)
        p[k] = std::clamp(p[k], block.Pmin[k] / Sbase, block.Pmax[k] / Sbase);
  };
  clampUnits(s.generator_p, gen);
  clampUnits(s.battery_p, batt);
  s.Sbus = m.injections.S0 - compiled_units + unitInjections(s, nc);
  s.error = acOpfImbalanceError(acOpfImbalance(m, acOpfBalanceBuses(nc, m, islands), s.V, s.Scalc, s.Sbus));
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

// The move bounds of a family of units: a fraction of each unit's range, its own share of the
// trust region.
class UnitReach {
 public:
  UnitReach(const GeneratorData& block, double Sbase)
      : range_((block.Pmax - block.Pmin) / Sbase), share_(block.nelm, arma::fill::ones),
        last_(block.nelm, arma::fill::zeros) {}

  arma::vec reach(double radius) const { return radius * (share_ % range_); }

  // The largest move as a fraction of the units' reach at radius 1.
  double fraction(const arma::vec& move) const {
    double f = 0.0;
    for (arma::uword k = 0; k < move.n_elem; ++k)
      if (share_[k] * range_[k] > 0.0) f = std::max(f, std::abs(move[k]) / (share_[k] * range_[k]));
    return f;
  }

  // Every unit back to its whole share, as at the start.
  void reset() {
    share_.ones();
    last_.zeros();
  }

  bool whole() const { return arma::all(share_ == 1.0); }

  void moved(const arma::vec& move) {
    for (arma::uword k = 0; k < move.n_elem; ++k) {
      if (std::abs(move[k]) <= kNegligibleMove) continue;
      if (last_[k] * move[k] < 0.0) share_[k] *= kTurnBack;
      else share_[k] = std::min(1.0, share_[k] * kKeepOn);
      last_[k] = move[k];
    }
  }

 private:
  arma::vec range_, share_, last_;
};

// The branches whose flow rows are in the program, in the order they entered it.
class WatchedBranches {
 public:
  explicit WatchedBranches(const arma::vec& rates) : rates_(rates), in_(rates.n_elem, 0) {}

  // Adds the branches whose flow in s comes within kFlowWatch of their rate; true when one of
  // those added is beyond its rate (the program that gave s missed a row that binds).
  bool watch(const AcOpfState& s, double tolerance) {
    bool missed = false;
    for (arma::uword k = 0; k < rates_.n_elem; ++k) {
      if (in_[k] != 0) continue;
      const double worst = std::max(std::abs(s.Sf[k].real()), std::abs(s.St[k].real()));
      if (worst < kFlowWatch * rates_[k]) continue;
      in_[k] = 1;
      list_.push_back(k);
      missed = missed || worst > rates_[k] + tolerance;
    }
    return missed;
  }

  const std::vector<arma::uword>& list() const { return list_; }

 private:
  const arma::vec& rates_;
  std::vector<char> in_;
  std::vector<arma::uword> list_;
};

// The positions in `buses` (local to them) of the marked ones.
arma::uvec markedPositions(const arma::uvec& buses, const std::vector<char>& marked) {
  std::vector<arma::uword> out;
  for (arma::uword i = 0; i < buses.n_elem; ++i)
    if (marked[buses[i]] != 0) out.push_back(i);
  return arma::uvec(out);
}

// Newton steps on the power flow of the state's specified injections (the dispatch held). The
// `floating` PV buses (units at a reactive limit) hold their reactive injection instead of their
// magnitude.
void newtonCorrection(AcOpfState& s, const NumericCircuitMatrices& m, const std::vector<NumericCircuitMatrices>& islands,
                      const std::vector<AcOpfBalanceBuses>& sets, const std::vector<char>& floating, double target) {
  const Injections& inj = m.injections;
  const arma::sp_cx_mat& Ybus = m.admittances.Ybus;
  const arma::uword nbus = s.V.n_elem;
  const auto flowError = [&](const arma::cx_vec& Scalc, const arma::cx_vec& V) {
    const arma::cx_vec d = Scalc - calcZipModel(s.Sbus, inj.I0, inj.Y0, arma::abs(V));
    double e = 0.0;
    for (const AcOpfBalanceBuses& set : sets) {
      if (!set.angles.is_empty()) e = std::max(e, arma::abs(arma::real(arma::cx_vec(d.elem(set.angles)))).max());
      if (!set.magnitudes.is_empty())
        e = std::max(e, arma::abs(arma::imag(arma::cx_vec(d.elem(set.magnitudes)))).max());
      for (const arma::uword b : set.held)
        if (floating[b] != 0) e = std::max(e, std::abs(d[b].imag()));
    }
    return e;
  };
  const bool any_floating = std::any_of(floating.begin(), floating.end(), [](char f) { return f != 0; });
  const auto withFloating = [&](const arma::uvec& pq, const arma::uvec& buses) {
    if (!any_floating) return pq;
    const arma::uvec local = markedPositions(buses, floating);
    return arma::uvec(arma::join_cols(pq, local));
  };
  double err = flowError(s.Scalc, s.V);
  for (std::size_t k = 0; k < kCorrectionSteps && err > target; ++k) {
    const arma::cx_vec S = calcZipModel(s.Sbus, inj.I0, inj.Y0, arma::abs(s.V));
    arma::vec dVa(nbus, arma::fill::zeros), dVm(nbus, arma::fill::zeros);
    if (islands.empty()) {
      const arma::uvec all = allPositions(nbus);
      islandDirection(Ybus, all, withFloating(sets[0].magnitudes, all), sets[0].angles, s, S, dVa, dVm);
    } else {
      for (const NumericCircuitMatrices& island : islands)
        islandDirection(island.admittances.Ybus, island.bus_original_indices,
                        withFloating(island.indices.pq, island.bus_original_indices), island.indices.pvpq, s, S, dVa,
                        dVm);
    }
    const arma::vec Vm = arma::abs(s.V) - dVm, Va = arma::arg(s.V) - dVa;
    arma::cx_vec V(nbus);
    for (arma::uword b = 0; b < nbus; ++b) V[b] = std::polar(Vm[b], Va[b]);
    const arma::cx_vec Scalc = calcPower(Ybus, V);
    const double e = flowError(Scalc, V);
    if (!(e < err)) break;
    s.V = V;
    s.Scalc = Scalc;
    s.Vm = Vm;
    s.Va = Va;
    err = e;
  }
}

}  // namespace

// A second-order correction of the step: without it the step's own linearisation error would be
// charged to it at the imbalance price.
void correctStep(AcOpfState& s, const AcOpfStepCorrection& in) {
  const NumericCircuit& nc = in.nc;
  const NumericCircuitMatrices& m = in.matrices;
  const std::vector<NumericCircuitMatrices>& islands = in.islands;
  const std::vector<AcOpfBalanceBuses>& sets = in.sets;
  const arma::vec& prices = in.prices;
  const bool reactive_limits = in.reactive_limits, free_set_points = in.free_set_points;
  const double tolerance = in.tolerance;
  const Injections& inj = m.injections;
  const double Sbase = nc.Sbase;
  const double target = kCorrectionTarget * tolerance;
  const std::vector<std::vector<Unit>> units = unitsByBus(nc);
  const GeneratorData& gen = nc.generator_data;

  std::vector<char> floating(nc.getBusCount(), 0);
  std::vector<char> pv(nc.getBusCount(), 0);
  if (free_set_points && reactive_limits)
    for (const AcOpfBalanceBuses& set : sets)
      for (const arma::uword b : set.held)
        if (arma::any(set.angles == b)) pv[b] = 1;
  // Each bus that lets its magnitude go may take a round of its own.
  const std::size_t rounds = free_set_points ? 2 * kBalanceRounds : kBalanceRounds;
  for (std::size_t round = 0; round < rounds; ++round) {
    newtonCorrection(s, m, islands, sets, floating, target);
    bool floated = false;
    // The units at slack (P and Q) and PV buses (Q) inject what the voltages require there.
    const arma::cx_vec others = s.Sbus - unitInjections(s, nc);
    const arma::cx_vec needed = s.Scalc - calcZipModel(others, inj.I0, inj.Y0, arma::abs(s.V));
    std::vector<double> residual(sets.size(), 0.0);
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const AcOpfBalanceBuses& set = sets[k];
      for (const arma::uword b : set.buses) {
        if (arma::any(set.angles == b)) continue;  // not a slack bus
        std::vector<Unit> free;
        double fixed = 0.0;
        for (const Unit& u : units[b]) {
          const GeneratorData& block = blockOf(nc, u);
          if (block.active[u.index] == 0) continue;
          const double p = u.battery ? s.battery_p[u.index] : s.generator_p[u.index];
          if (block.dispatchable[u.index] != 0) free.push_back(u);
          else fixed += p - (u.battery ? 0.0 : s.generator_shedding[u.index]);
        }
        shareWithin(
            free, needed[b].real() - fixed, [&](const Unit& u) { return blockOf(nc, u).Pmax[u.index]; },
            [&](const Unit& u) -> double& { return u.battery ? s.battery_p[u.index] : s.generator_p[u.index]; },
            [&](const Unit& u) { return blockOf(nc, u).Pmin[u.index] / Sbase; },
            [&](const Unit& u) { return blockOf(nc, u).Pmax[u.index] / Sbase; });
        double taken = fixed;
        for (const Unit& u : free) taken += u.battery ? s.battery_p[u.index] : s.generator_p[u.index];
        residual[k] += needed[b].real() - taken;
      }
      for (const arma::uword b : set.reactive) {
        if (arma::any(set.magnitudes == b)) continue;  // PQ buses keep the step's reactive dispatch
        if (floating[b] != 0) continue;                 // its units stay at their limit
        std::vector<Unit> active;
        for (const Unit& u : units[b])
          if (blockOf(nc, u).active[u.index] != 0) active.push_back(u);
        shareWithin(
            active, needed[b].imag(),
            [&](const Unit& u) { return blockOf(nc, u).Qmax[u.index] - blockOf(nc, u).Qmin[u.index]; },
            [&](const Unit& u) -> double& { return u.battery ? s.battery_q[u.index] : s.generator_q[u.index]; },
            [&](const Unit& u) { return reactive_limits ? blockOf(nc, u).Qmin[u.index] / Sbase : -kUnlimited; },
            [&](const Unit& u) { return reactive_limits ? blockOf(nc, u).Qmax[u.index] / Sbase : kUnlimited; });
        if (pv[b] == 0) continue;
        double given = 0.0;
        for (const Unit& u : active) given += u.battery ? s.battery_q[u.index] : s.generator_q[u.index];
        if (std::abs(given - needed[b].imag()) > target) {
          floating[b] = 1;
          floated = true;
        }
      }
    }
    s.Sbus = others + unitInjections(s, nc);

    // What the slack units could not take moves to another unit of the island.
    bool moved = false;
    for (std::size_t k = 0; k < sets.size(); ++k) {
      if (std::abs(residual[k]) <= target) continue;
      const AcOpfBalanceBuses& set = sets[k];
      std::optional<arma::uword> best;
      arma::uword best_bus = 0;
      for (const arma::uword b : set.angles) {
        for (const Unit& u : units[b]) {
          if (u.battery || gen.active[u.index] == 0 || gen.dispatchable[u.index] == 0) continue;
          const double p = s.generator_p[u.index];
          const bool room = residual[k] > 0 ? p < gen.Pmax[u.index] / Sbase : p > gen.Pmin[u.index] / Sbase;
          if (!room) continue;
          if (!best || (residual[k] > 0 ? prices[u.index] < prices[*best] : prices[u.index] > prices[*best]))
          {
            best = u.index;
            best_bus = b;
          }
        }
      }
      if (!best) continue;
      const double before = s.generator_p[*best];
      s.generator_p[*best] = std::clamp(before + residual[k], gen.Pmin[*best] / Sbase, gen.Pmax[*best] / Sbase);
      s.Sbus[best_bus] += s.generator_p[*best] - before;
      moved = true;
    }
    if (!moved && !floated) break;
  }
  if (std::any_of(floating.begin(), floating.end(), [](char f) { return f != 0; }))
    newtonCorrection(s, m, islands, sets, floating, target);
  s.error = acOpfImbalanceError(acOpfImbalance(m, sets, s.V, s.Scalc, s.Sbus));
  computeBranchFlows(s, m);
}

namespace {

// The largest price of the input (units, batteries, shedding, overloads), at least 1.
double largestPrice(const NumericCircuit& nc) {
  double p = 1.0;
  for (const arma::vec* prices : {&nc.generator_data.cost_b, &nc.battery_data.cost_b, &nc.load_data.cost,
                                  &nc.branch_data.overload_cost})
    if (!prices->is_empty()) p = std::max(p, arma::abs(*prices).max());
  const GeneratorData& g = nc.generator_data;
  // The marginal price of a quadratic curve at the top of its range.
  for (arma::uword k = 0; k < g.nelm; ++k) p = std::max(p, std::abs(g.cost_b[k] + 2.0 * g.cost_a[k] * g.Pmax[k]));
  return p;
}

// Share of the load a unit's cost model allows on top of it for the losses.
constexpr double kLossAllowance = 0.25;

// The most one unit can produce at a step (MW), for its cost model: what the loads in service
// draw at the highest voltage limit (a negative load counts by its size: it can be shed), what
// every other unit can take (down to its negative Pmin, or its fixed output through shedding), and
// kLossAllowance of the loads more for the losses. The segments of a unit that could run far
// beyond it (a default Pmax of 9999 MW) are spent where it can run; beyond it the model goes on
// with one more, coarser segment.
double unitReachWithLosses(const NumericCircuit& nc) {
  const double vmax = nc.bus_data.vm_max.is_empty() ? 1.0 : std::max(1.0, nc.bus_data.vm_max.max());
  const LoadData& loads = nc.load_data;
  double load = 0.0;
  for (arma::uword l = 0; l < loads.nelm; ++l)
    if (loads.active[l] != 0)
      load += std::abs(loads.S[l].real()) + std::abs(loads.I[l].real()) * vmax +
              std::abs(loads.Y[l].real()) * vmax * vmax;
  double room = (1.0 + kLossAllowance) * load;
  for (const GeneratorData* block : {static_cast<const GeneratorData*>(&nc.generator_data),
                                     static_cast<const GeneratorData*>(&nc.battery_data)}) {
    for (arma::uword j = 0; j < block->nelm; ++j) {
      if (block->active[j] == 0) continue;
      room += block->dispatchable[j] != 0 ? std::max(-block->Pmin[j], 0.0) : std::abs(block->P[j]);
    }
  }
  return room;
}

// The piecewise-linear cost curve of every unit in service that the optimisation dispatches (MW,
// money per hour), an empty curve for the others. A battery pays no constant: its curve starts
// at C(Pmin) - cost_0.
std::vector<CostCurve> unitCostCurves(const GeneratorData& block, int segments, double reach, UnitBlock family) {
  std::vector<CostCurve> curves(block.nelm);
  for (arma::uword k = 0; k < block.nelm; ++k) {
    if (block.active[k] == 0 || block.dispatchable[k] == 0) continue;
    curves[k] = piecewiseCostCurve(block.cost_c[k], block.cost_b[k], block.cost_a[k], block.Pmin[k], block.Pmax[k],
                                   segments, reach);
    if (family == UnitBlock::Batteries) curves[k].base_cost -= block.cost_c[k];
  }
  return curves;
}

// Names the limits the state breaks (beyond the tolerance): voltage deviations at every bus in
// service, overloads at the worse end of every branch; true when there is none.
bool markViolations(AcOpfState& s, const NumericCircuit& nc, const arma::vec& rates, double tolerance) {
  bool clean = true;
  const BusData& bus = nc.bus_data;
  for (arma::uword b = 0; b < s.V.n_elem; ++b) {
    const double vm = std::abs(s.V[b]);
    double d = 0.0;
    if (bus.active[b] != 0) {
      // The correction that would bring the magnitude within its limits.
      if (vm > bus.vm_max[b] + tolerance) d = bus.vm_max[b] - vm;
      else if (vm < bus.vm_min[b] - tolerance) d = bus.vm_min[b] - vm;
    }
    s.bus_voltage_deviation[b] = d;
    clean = clean && d == 0.0;
  }
  for (arma::uword k = 0; k < s.Sf.n_elem; ++k) {
    const double worst = std::max(std::abs(s.Sf[k].real()), std::abs(s.St[k].real()));
    s.branch_overload[k] = worst > rates[k] + tolerance ? worst - rates[k] : 0.0;
    clean = clean && s.branch_overload[k] == 0.0;
  }
  return clean;
}

// What a solve that did not converge leaves behind, besides its state.
struct FailureFacts {
  bool accepted_any = false;
  bool out_of_iterations = false;
  bool out_of_rejections = false;
  bool stalled = false;  // the whole region found no step toward balance
  double predicted = 0.0;  // the decrease of the merit the last program still saw
  double gap = 0.0;        // the decrease below which an iterate is the optimum
  bool reactive_limits = true;
  double tolerance = 1e-6;
  std::size_t max_iter = 0;
};

// Names, in the state's notes, why the solve did not converge (per unit state, before the
// conversion to MW): the largest imbalance left and its bus, every limit the state breaks, and
// the limit of the search that ended it.
void explainFailure(AcOpfState& s, const NumericCircuit& nc, const NumericCircuitMatrices& m,
                    const std::vector<AcOpfBalanceBuses>& sets, const FailureFacts& f) {
  const double Sbase = nc.Sbase;
  const BusData& bus = nc.bus_data;
  if (!f.accepted_any) s.notes.push_back("no step of the optimisation was accepted; the start point is returned");
  const arma::cx_vec imbalance = acOpfImbalance(m, sets, s.V, s.Scalc, s.Sbus);
  if (!imbalance.is_empty()) {
    const arma::vec P = arma::abs(arma::real(imbalance)), Q = arma::abs(arma::imag(imbalance));
    const arma::uword bp = P.index_max(), bq = Q.index_max();
    const bool active = P[bp] >= Q[bq];
    const arma::uword b = active ? bp : bq;
    const double value = active ? P[bp] : Q[bq];
    if (value >= f.tolerance) {
      std::ostringstream text;
      text << "largest imbalance " << value * Sbase << (active ? " MW" : " MVAr") << " at bus " << bus.names[b]
           << " (tolerance " << f.tolerance * Sbase << ")";
      s.notes.push_back(text.str());
    }
  }
  for (arma::uword b = 0; b < s.V.n_elem; ++b) {
    if (s.bus_voltage_deviation[b] == 0.0) continue;
    std::ostringstream text;
    text << "bus " << bus.names[b] << " at " << std::abs(s.V[b]) << " p.u., outside [" << bus.vm_min[b] << ", "
         << bus.vm_max[b] << "] by " << std::abs(s.bus_voltage_deviation[b]) << " p.u.";
    s.notes.push_back(text.str());
  }
  const arma::vec rates = nc.getBranchRates();
  for (arma::uword k = 0; k < s.branch_overload.n_elem; ++k) {
    if (s.branch_overload[k] == 0.0) continue;
    std::ostringstream text;
    text << "branch " << nc.branch_data.names[k] << " carries " << s.branch_overload[k] * Sbase
         << " MW beyond its rating of " << rates[k] << " MW";
    s.notes.push_back(text.str());
  }
  const auto units = [&](const char* kind, const GeneratorData& block, const arma::vec& p, const arma::vec& q) {
    for (arma::uword j = 0; j < block.nelm; ++j) {
      if (block.active[j] == 0) continue;
      const double P = p[j] * Sbase, Q = q[j] * Sbase, margin = f.tolerance * Sbase;
      if (block.dispatchable[j] != 0 && (P < block.Pmin[j] - margin || P > block.Pmax[j] + margin)) {
        std::ostringstream text;
        text << kind << " " << block.names[j] << " produces " << P << " MW, outside [" << block.Pmin[j] << ", "
             << block.Pmax[j] << "] MW";
        s.notes.push_back(text.str());
      }
      if (f.reactive_limits && (Q < block.Qmin[j] - margin || Q > block.Qmax[j] + margin)) {
        std::ostringstream text;
        text << kind << " " << block.names[j] << " produces " << Q << " MVAr, outside [" << block.Qmin[j] << ", "
             << block.Qmax[j] << "] MVAr";
        s.notes.push_back(text.str());
      }
    }
  };
  units("generator", nc.generator_data, s.generator_p, s.generator_q);
  units("battery", nc.battery_data, s.battery_p, s.battery_q);
  if (f.stalled) {
    s.notes.push_back("no step within the whole trust region reduces the imbalance (from the start voltages and "
                      "from a power flow of the start dispatch)");
  } else if (f.out_of_rejections) {
    s.notes.push_back("stopped after " + std::to_string(kMaxFailedSteps + 1) + " rejected steps in a row");
  } else if (f.out_of_iterations) {
    std::ostringstream text;
    text << "stopped at the iteration limit (max_iter " << f.max_iter << ")";
    if (f.predicted > f.gap) text << " while the last program still predicted a decrease of " << f.predicted;
    s.notes.push_back(text.str());
  }
  if (s.notes.empty()) s.notes.push_back("the search ended before it reached an optimum");
}

// Names every load the state sheds, with its MW and MVAr (the state in MW, reactive in p.u.).
void noteShedding(AcOpfState& s, const NumericCircuit& nc) {
  const LoadData& loads = nc.load_data;
  for (arma::uword l = 0; l < loads.nelm; ++l) {
    const double P = s.load_shedding[l], Q = s.load_q_shedding[l] * nc.Sbase;
    if (std::abs(P) <= kShedNoise && std::abs(Q) <= kShedNoise) continue;
    std::ostringstream text;
    text << "load " << loads.names[l] << " shed " << P << " MW and " << Q << " MVAr";
    s.notes.push_back(text.str());
  }
}

void toSystemUnits(AcOpfState& B, const NumericCircuit& nc) {
  const double Sbase = nc.Sbase;
  const arma::vec rates = nc.getBranchRates() / Sbase;
  B.Scalc *= Sbase;
  B.loading = arma::real(B.Sf) / (rates + kRateGuard);
  B.Sf *= Sbase;
  B.St *= Sbase;
  B.losses = B.Sf + B.St;
  B.generator_p *= Sbase;
  B.battery_p *= Sbase;
  B.load_shedding *= Sbase;
  B.hvdc_flows *= Sbase;
  B.hvdc_loading = B.hvdc_flows / (nc.hvdc_data.rates + kRateGuard);
  // Out-of-service units cost nothing, their fixed part included.
  const bool average = false;  // the total cost of each unit's output
  B.generator_cost = nc.generator_data.getCost(B.generator_p, average) %
                     arma::conv_to<arma::vec>::from(nc.generator_data.active != 0);
  // A battery pays no constant, as in the optimisation.
  const BatteryData& cells = nc.battery_data;
  B.battery_cost = (cells.cost_b + cells.cost_a % B.battery_p) % B.battery_p %
                   arma::conv_to<arma::vec>::from(cells.active != 0);
  // Shedding is charged by its magnitude, reactive as active at the load's price (load_q_shedding
  // stays in p.u.).
  B.load_shedding_cost = (arma::abs(B.load_shedding) + Sbase * arma::abs(B.load_q_shedding)) % nc.load_data.cost;
  B.rates = nc.getBranchRates();
}

// Where a search starts: the start voltages as given, or the power flow of the start dispatch.
enum class SearchStart { AsGiven, PowerFlow };

// One search for the optimum from V0 (the whole solve of one step but for the restart): the
// accepted iterate x and its merit, the trust region (its radius and each unit's share of it), the
// branches whose flow rows the programs hold and the basis of the last program. Each iterate()
// solves one program around x and takes or rejects its step; finishState() names what the search
// reached and gives the state in system units.
class AcOpfTrustRegion {
 public:
  AcOpfTrustRegion(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                   const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                   const NonlinearOpfOptions& options, SearchStart from);
  AcOpfTrustRegion(const AcOpfTrustRegion&) = delete;
  AcOpfTrustRegion& operator=(const AcOpfTrustRegion&) = delete;

  // Programs go on while this holds: fewer than max_iter - 1 of them and not too many rejected.
  bool goesOn() const { return i < options.max_iter() && failures <= kMaxFailedSteps; }
  // Program i and its step; false when the search ends at it (an optimum, or stalled).
  bool iterate();
  void nextIteration() { ++i; }
  // The last accepted iterate, its violations and, when it is no optimum, why, in MW/MVAr.
  AcOpfState finishState(std::int64_t started);
  // The whole region found no step toward balance (with the set points held).
  bool stalled() const { return stalled_; }

 private:
  AcOpfStepInput stepInput(const arma::cx_vec& V);
  static double optimalityGap(double value) { return kOptimalityGap * (1.0 + std::abs(value)); }
  bool wholeRegion() const { return radius == kFullRadius && generators.whole() && batteries.whole(); }
  void resetRegion() {
    narrowed = radius;
    radius = kFullRadius;
    generators.reset();
    batteries.reset();
  }

  const NumericCircuit& nc;
  const NumericCircuitMatrices& matrices;
  const std::vector<NumericCircuitMatrices>& islands;
  const NonlinearOpfOptions& options;
  const arma::vec rates;  // p.u.
  const arma::vec& gen_cost;
  const arma::vec& battery_cost;
  const double imbalance_price;
  const int verbose;
  const double reach;  // MW, of every unit's cost model
  const std::vector<CostCurve> generator_curves;
  const std::vector<CostCurve> battery_curves;
  const std::vector<AcOpfBalanceBuses> sets;

  // The accepted iterate x and its merit; the trust region scales every bound on the moves.
  AcOpfState x;
  arma::vec Pf, Pt;
  double radius = kFullRadius;
  // Each unit's share of the region: halved when its move turns back (a unit between two
  // others of nearly the same loss-adjusted price), grown again while it keeps its direction.
  UnitReach generators, batteries;
  arma::vec generator_reach, battery_reach;
  WatchedBranches watched;
  // The basis of the last program: the next one, around nearly the same point, starts there.
  LpSolution basis;
  double merit = 0.0;
  bool converged = false, accepted_any = false;
  std::size_t i = 1, failures = 0;
  double last_predicted = 0.0;
  // The whole region was asked at the current iterate and its step rejected.
  bool asked_whole = false;
  // The region before the whole one was asked for: a rejected step of the whole region returns
  // to it (its shares kept whole) instead of narrowing again from the whole region.
  std::optional<double> narrowed;
  bool stalled_ = false;
};

// Where the search starts: the start state, corrected to a power flow of the start dispatch when
// asked.
AcOpfState startingIterate(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                           const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                           const std::vector<AcOpfBalanceBuses>& sets, const NonlinearOpfOptions& options,
                           SearchStart from) {
  AcOpfState x = startState(nc, matrices, islands, V0);
  if (from == SearchStart::PowerFlow && x.error > options.tolerance()) {
    correctStep(x, {.nc = nc,
                    .matrices = matrices,
                    .islands = islands,
                    .sets = sets,
                    .prices = nc.generator_data.cost_b,
                    .reactive_limits = options.control_q_mode() != ReactivePowerControlMode::NoControl,
                    .free_set_points = options.optimize_voltage_set_points(),
                    .tolerance = options.tolerance()});
  }
  return x;
}

AcOpfTrustRegion::AcOpfTrustRegion(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                                   const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                                   const NonlinearOpfOptions& options, SearchStart from)
    : nc(nc),
      matrices(matrices),
      islands(islands),
      options(options),
      rates(nc.getBranchRates() / nc.Sbase),
      gen_cost(nc.generator_data.cost_b),
      battery_cost(nc.battery_data.cost_b),
      imbalance_price(kImbalancePriceFactor * largestPrice(nc)),
      verbose(options.verbose()),
      reach(unitReachWithLosses(nc)),
      generator_curves(unitCostCurves(nc.generator_data, options.cost_segments(), reach, UnitBlock::Generators)),
      battery_curves(unitCostCurves(nc.battery_data, options.cost_segments(), reach, UnitBlock::Batteries)),
      sets(acOpfBalanceBuses(nc, matrices, islands)),
      x(startingIterate(nc, matrices, islands, V0, sets, options, from)),
      Pf(arma::real(x.Sf)),
      Pt(arma::real(x.St)),
      generators(nc.generator_data, nc.Sbase),
      batteries(nc.battery_data, nc.Sbase),
      watched(rates) {
  if (options.flow_control()) watched.watch(x, options.tolerance());
  merit = acOpfMerit(stepInput(x.V), x);
}

AcOpfStepInput AcOpfTrustRegion::stepInput(const arma::cx_vec& V) {
  return AcOpfStepInput{.nc = nc,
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
                        .dvm_max = radius * std::min(options.max_vm(), kMagnitudeReach),
                        .dva_max = radius * std::min(options.max_va(), kAngleReach),
                        .verbose = verbose,
                        .w_voltage = imbalance_price,
                        .generator_p = &x.generator_p,
                        .generator_reach = &generator_reach,
                        .battery_p = &x.battery_p,
                        .battery_reach = &battery_reach,
                        .angle_limit = options.max_va(),
                        .mismatch_price = imbalance_price,
                        .reactive_limits = options.control_q_mode() != ReactivePowerControlMode::NoControl,
                        .generator_curves = &generator_curves,
                        .battery_curves = &battery_curves,
                        .flow_rows = &watched.list(),
                        .optimize_voltage_set_points = options.optimize_voltage_set_points(),
                        .basis = &basis};
}

bool AcOpfTrustRegion::iterate() {
  throwIfCancelled();
  const arma::cx_vec V = x.V;
  generator_reach = generators.reach(radius);
  battery_reach = batteries.reach(radius);
  const AcOpfStepInput in = stepInput(V);
  // Only a program free to move as far as the whole region lets it can tell an optimum: a
  // region or unit share narrowed by earlier steps can hide a cheaper dispatch.
  const bool whole = wholeRegion();
  AcOpfState y = solveAcOpfSubproblem(in);
  bool accepted = false;
  double ratio = 0.0, predicted = 0.0;
  double step = radius;
  if (y.optimal) {
    // The length of the step in units of the units' region; voltage moves count against the
    // options' bounds (the angles relative to the slack).
    step = std::max(generators.fraction(y.generator_p - x.generator_p), batteries.fraction(y.battery_p - x.battery_p));
    step = std::max(step, arma::abs(arma::abs(y.V) - arma::abs(x.V)).max() / options.max_vm());
    step = std::max(step, arma::abs(arma::arg(y.V % arma::conj(x.V))).max() / options.max_va());
    correctStep(y, {.nc = nc,
                    .matrices = matrices,
                    .islands = islands,
                    .sets = sets,
                    .prices = gen_cost,
                    .reactive_limits = in.reactive_limits,
                    .free_set_points = options.optimize_voltage_set_points(),
                    .tolerance = options.tolerance()});
    if (options.flow_control() && watched.watch(y, options.tolerance())) {
      // A branch left out of the program would bind: the same step again with its rows.
      if (verbose > 0)
        ConsoleText() << ">Iteration: " << i << " adds flow rows (" << watched.list().size() << " branches)\n";
      return true;
    }
    predicted = merit - y.model_merit;
    const double candidate = acOpfMerit(in, y);
    const double actual = merit - candidate;
    const double noise = kMeritNoise * (1.0 + std::abs(merit));
    ratio = predicted > noise ? actual / predicted : (actual >= -noise ? 1.0 : -1.0);
    // The whole region finds nothing worth a step from an iterate that does not balance: no
    // program can balance it from here (a held bus whose units are at their reactive limits).
    // A narrower region asks the whole one first.
    if (!options.optimize_voltage_set_points() && accepted_any &&
        x.error > kStalledImbalance * options.tolerance() && predicted <= optimalityGap(merit)) {
      if (!whole && !asked_whole) {
        resetRegion();
        return true;
      }
      stalled_ = true;
      return false;
    }
    // The program finds nothing worth a step from an iterate that balances: it is the optimum
    // when the program had the whole region, or when the whole region was asked at this iterate
    // and the decrease it predicted was not there (its step was rejected: the linearisation
    // does not hold that far, and within the region where it holds nothing is left); else the
    // same iterate is asked again with the whole region.
    if (accepted_any && x.error < options.tolerance() && predicted <= optimalityGap(merit)) {
      if (!whole && !asked_whole) {
        resetRegion();
        return true;
      }
      converged = true;
      if (ratio >= kAcceptRatio && y.error < options.tolerance()) {
        x = std::move(y);
        Pf = arma::real(x.Sf);
        Pt = arma::real(x.St);
      }
      return false;
    }
    if (ratio >= kAcceptRatio) {
      accepted = true;
      generators.moved(y.generator_p - x.generator_p);
      batteries.moved(y.battery_p - x.battery_p);
      x = std::move(y);
      merit = candidate;
      Pf = arma::real(x.Sf);
      Pt = arma::real(x.St);
    }
  }
  if (verbose > 0) {
    ConsoleText() << ">Iteration: " << i << "\tError: " << (accepted ? x.error : y.error) << " (OPF)"
              << " limits [dvm max: " << radius * std::min(options.max_vm(), kMagnitudeReach)
              << ", dva max: " << radius * std::min(options.max_va(), kAngleReach)
              << "] merit " << merit << ", predicted " << predicted << ", ratio " << ratio << " "
              << (accepted ? "accepted" : "rejected") << "\n";
  }
  if (accepted) {
    accepted_any = true;
    asked_whole = false;
    narrowed.reset();
    failures = 0;
    if (ratio >= kGoodRatio) radius = std::min(radius * kWiden, kFullRadius);
    else if (ratio < kPoorRatio) radius *= kNarrow;
    if (verbose > 1) reportAcOpfIteration(i, nc, x, Pf, Pt);
    // A step to a balanced iterate from one where the whole region offered next to nothing:
    // the new iterate is the program's optimum, a first-order optimum. From a narrowed region
    // the next program, with the whole region, tells.
    // A step that predicted not much more leaves the next program likely to find little: it
    // is asked with the whole region right away.
    if (x.error < options.tolerance() && predicted <= kVerifyAhead * optimalityGap(merit)) {
      if (whole && predicted <= optimalityGap(merit)) {
        converged = true;
        return false;
      }
      if (!whole) resetRegion();
    }
  } else {
    radius = narrowed ? *narrowed : kNarrow * std::min(radius, step);
    narrowed.reset();
    ++failures;
    asked_whole = asked_whole || (whole && y.optimal);
  }
  last_predicted = predicted;
  return true;
}

AcOpfState AcOpfTrustRegion::finishState(std::int64_t started) {
  const bool out_of_iterations = !converged && i >= options.max_iter();
  const bool out_of_rejections = !converged && failures > kMaxFailedSteps;

  AcOpfState B = std::move(x);
  B.solver = SolverType::NR;
  B.iterations = i - 1;
  const bool clean = markViolations(B, nc, rates, options.tolerance());
  B.converged = converged && accepted_any && clean;
  if (!B.converged) {
    explainFailure(B, nc, matrices, sets,
                   {.accepted_any = accepted_any,
                    .out_of_iterations = out_of_iterations,
                    .out_of_rejections = out_of_rejections,
                    .stalled = stalled_,
                    .predicted = last_predicted,
                    .gap = optimalityGap(merit),
                    .reactive_limits = options.control_q_mode() != ReactivePowerControlMode::NoControl,
                    .tolerance = options.tolerance(),
                    .max_iter = options.max_iter()});
  }
  if (verbose > 1) reportAcOpfIteration(i, nc, B, Pf, Pt);
  // Buses out of service have no voltage.
  for (arma::uword b = 0; b < B.V.n_elem; ++b) {
    if (nc.bus_data.active[b] == 0) {
      B.V[b] = 0.0;
      B.Scalc[b] = 0.0;
    }
  }
  toSystemUnits(B, nc);
  noteShedding(B, nc);
  B.start = started;
  B.recordElapsed();
  return B;
}

// One search for the optimum from V0 (the whole solve of one step but for the restart).
AcOpfState searchOptimum(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                         const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                         const NonlinearOpfOptions& options, SearchStart from, std::int64_t started,
                         bool& stalled) {
  stalled = false;
  if (V0.n_elem != nc.getBusCount()) {
    throw std::invalid_argument("AC OPF: " + std::to_string(V0.n_elem) + " start voltages for " +
                                std::to_string(nc.getBusCount()) + " buses");
  }
  if (!arma::any(nc.bus_data.active)) {
    // No bus in service: nothing to dispatch.
    AcOpfState empty = sizedState(nc);
    empty.hvdc_loading.zeros(nc.getHvdcCount());
    empty.error = 0.0;
    empty.solver = SolverType::NR;
    empty.converged = true;
    empty.rates = nc.getBranchRates();
    return empty;
  }
  AcOpfTrustRegion search(nc, matrices, islands, V0, options, from);
  for (; search.goesOn(); search.nextIteration()) {
    if (!search.iterate()) {
      search.nextIteration();
      break;
    }
  }
  stalled = search.stalled();
  return search.finishState(started);
}

}  // namespace

AcOpfState solveAcOpfTimeStep(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                              const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                              const NonlinearOpfOptions& options) {
  const std::int64_t started = steadyNow();
  bool stalled = false;
  AcOpfState first = searchOptimum(nc, matrices, islands, V0, options, SearchStart::AsGiven, started, stalled);
  if (!stalled) return first;
  // With the set points held, start voltages far from a power flow of the start dispatch (a flat
  // start) can mislead the first programs into a region where units at their reactive limits
  // leave a held bus that no program can balance (IEEE 118 with its own limits). A search that
  // stalls there is made once more, with its own max_iter, from that power flow; its answer
  // replaces the first one only when it converges.
  AcOpfState second =
      searchOptimum(nc, matrices, islands, V0, options, SearchStart::PowerFlow, started, stalled);
  // A second search that stalls too ends there: what it found does not replace the first answer.
  if (!second.converged) {
    first.start = started;
    first.recordElapsed();
    return first;
  }
  second.iterations += first.iterations;
  return second;
}

void reportAcOpfIteration(std::size_t iteration, const NumericCircuit& nc, const AcOpfState& state,
                          const arma::vec& Pf, const arma::vec& Pt) {
  const double Sbase = nc.Sbase;
  const bool as_injection = false;  // the loads as they consume
  const arma::cx_vec load = nc.load_data.Sbus(as_injection);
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
